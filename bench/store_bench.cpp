// Store throughput on a real database file (WAL, as the server runs it):
// single-message inserts, each its own transaction, and listing a
// 10,000-message conversation. Targets: over 5,000 inserts/s; a listing in
// under 20 ms.
#include "store/conversation_store.hpp"
#include "store/engine.hpp"
#include "store/init_db.hpp"
#include "store/message_store.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace ombrix;

// A prepared database in its own temporary folder, removed afterwards.
class BenchDatabase {
 public:
  BenchDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "store-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    engine_ = std::make_unique<Engine>("sqlite:///" + (dir_ / "bench.db").string());
    init_db(*engine_);
  }
  ~BenchDatabase() {
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Engine& engine() { return *engine_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Engine> engine_;
};

const std::string kContent =
    "A typical assistant reply of a couple of sentences, long enough to need a real preview of its first words.";

void BM_AddMessage(benchmark::State& state) {
  BenchDatabase database;
  auto work = database.engine().open();
  const std::string conversation_id = create_conversation(work, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true).id;
  for (auto _ : state) {
    benchmark::DoNotOptimize(add_message(work, conversation_id, "assistant", kContent));
  }
  // With UseRealTime this rate is wall-clock: waiting for the disk is part of
  // what a writer pays, and the CPU column alone would hide it.
  state.counters["inserts_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ListMessages10k(benchmark::State& state) {
  BenchDatabase database;
  auto work = database.engine().open();
  const std::string conversation_id = create_conversation(work, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true).id;
  // Other conversations' messages share the table, as in a used database.
  const std::string other_id = create_conversation(work, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true).id;
  {
    auto transaction = work.begin_immediate();  // filling is not what is measured
    for (int i = 0; i < 10'000; ++i) {
      add_message(work, conversation_id, i % 2 ? "assistant" : "user", kContent);
      add_message(work, other_id, "user", kContent);
    }
    transaction.commit();
  }
  for (auto _ : state) {
    auto messages = list_messages(work, conversation_id);
    if (messages.size() != 10'000) state.SkipWithError("wrong number of messages");
    benchmark::DoNotOptimize(messages);
  }
}
BENCHMARK(BM_ListMessages10k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
