// Throughput and tail latency of the studio's two largest listings: 100 bots
// with their statistics, and a page of a 10,000-conversation browser, each at
// 32 connections with wrk against the real server.
#include "store/bot_store.hpp"
#include "store/conversation_store.hpp"
#include "store/engine.hpp"
#include "support/server_process.hpp"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr int kBots = 100;
constexpr int kConversations = 10'000;

std::vector<std::string> seed_bots(ombrix::Engine& engine) {
  ombrix::UnitOfWork work(engine);
  auto transaction = work.begin_immediate();
  std::vector<std::string> bot_ids;
  for (int i = 0; i < kBots; ++i) {
    ombrix::Bot bot;
    bot.name = "Bench bot " + std::to_string(i);
    bot_ids.push_back(ombrix::create_bot(work, bot).id);
  }
  transaction.commit();
  return bot_ids;
}

void seed_conversations(ombrix::Engine& engine, const std::vector<std::string>& bot_ids) {
  ombrix::UnitOfWork work(engine);
  auto transaction = work.begin_immediate();
  for (int i = 0; i < kConversations; ++i) {
    ombrix::create_conversation(work, bot_ids[i % bot_ids.size()], i % 2 == 0);
  }
  transaction.commit();
}

std::string run_wrk(const std::string& url) {
  const std::string command = "wrk -t2 -c32 -d10s --latency '" + url + "' 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

// The word after `label` in wrk's report; "?" when the report lacks it.
std::string field(const std::string& output, const std::string& label) {
  const auto at = output.find(label);
  if (at == std::string::npos) return "?";
  std::istringstream rest(output.substr(at + label.size()));
  std::string word;
  rest >> word;
  return word;
}

void report(const std::string& name, const std::string& url) {
  const std::string output = run_wrk(url);
  std::cout << output;
  std::cout << name << "_requests_per_s " << field(output, "Requests/sec:") << " (target > 5000)\n";
  std::cout << name << "_p99 " << field(output, " 99% ") << "\n";
  const std::string failed = field(output, "Non-2xx or 3xx responses:");
  std::cout << name << "_non_2xx " << (failed == "?" ? "0" : failed) << "\n";
}

}  // namespace

int main() {
  ombrix::test::ServerProcess server;
  ombrix::Engine engine("sqlite:///" + (server.data_dir() / "corvanta.db").string());
  const auto bot_ids = seed_bots(engine);
  report("get_api_bots_100", server.base_url() + "/api/bots");
  seed_conversations(engine, bot_ids);
  report("get_api_conversations_10k", server.base_url() + "/api/conversations");
  // The bot list aggregates every conversation's figures: the same list again
  // once the installation holds 10,000 conversations.
  report("get_api_bots_100_with_10k_conversations", server.base_url() + "/api/bots");
  return 0;
}
