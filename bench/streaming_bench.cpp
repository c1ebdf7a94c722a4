// Per-event cost of a streamed model reply.
//
// Latency: the fake provider writes Responses text deltas on loopback and the
// OpenAI client (through OPENAI_BASE_URL) yields them; each event is timed
// from the moment its bytes were handed to the socket to the moment the sink
// receives it. The fake writes the next event only once the previous one was
// yielded, as tokens arrive at an idle client in real use, so the figure is
// per-event overhead and never queueing behind earlier events. Target: p99 under
// 0.2 ms. The write time is read just after send() returns, so a writer
// descheduled in between (a busy machine) shows as a negative minimum.
//
// Throughput: the same kind of events through the Responses stream parser
// alone, and through SSE decoding + JSON parsing + the parser, all in memory.
#include "common/http_client.hpp"
#include "common/json.hpp"
#include "fakes/fake_provider.hpp"
#include "llm/openai_llm.hpp"
#include "llm/responses_stream_parser.hpp"
#include "support/scoped_state.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ombrix;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kWarmupEvents = 100;  // connection set-up and first allocations
constexpr std::size_t kMeasuredEvents = 10'000;
// Longest wait for the client to yield an event before the run is abandoned.
constexpr auto kStallLimit = std::chrono::seconds(5);

// Token-sized pieces of a reply, as a model streams them.
std::string token(std::size_t i) {
  static constexpr std::array<std::string_view, 12> words = {
      " The", " quick", " brown", " fox", " jumps", " over", " the", " lazy", " dog", ",", " again", "."};
  return std::string(words[i % words.size()]);
}

std::vector<Json> text_delta_events(std::size_t count) {
  std::vector<Json> events;
  events.reserve(count);
  for (std::size_t i = 0; i < count; ++i) events.push_back(fake::responses::text_delta(token(i)));
  return events;
}

// Hands the fake's writes and the client's yields to each other, one event at a time.
class LockStep {
 public:
  explicit LockStep(std::size_t events) : written_(events), yielded_(events) {}

  // Fake side: record the write, then wait until the client has the event.
  void written(std::size_t index, Clock::time_point at) {
    std::unique_lock lock(mutex_);
    written_[index] = at;
    // After one stall the rest of the events go out without waiting.
    if (!changed_.wait_for(lock, kStallLimit, [&] { return stalled_ || yielded_count_ > index; })) stalled_ = true;
  }

  // Client side: record the yield of the next event.
  void yielded(Clock::time_point at) {
    {
      std::lock_guard lock(mutex_);
      if (yielded_count_ < yielded_.size()) yielded_[yielded_count_] = at;
      ++yielded_count_;
    }
    changed_.notify_one();
  }

  // Microseconds from write to yield of every event after the warm-up; empty
  // when the run did not deliver every event.
  std::vector<double> latencies_us() const {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    if (stalled_ || yielded_count_ != yielded_.size()) return out;
    for (std::size_t i = kWarmupEvents; i < yielded_.size(); ++i) {
      out.push_back(std::chrono::duration<double, std::micro>(yielded_[i] - written_[i]).count());
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> written_;
  std::vector<Clock::time_point> yielded_;
  std::size_t yielded_count_ = 0;
  bool stalled_ = false;
};

double percentile(const std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

// Streams one scripted reply through the client and prints its latency figures.
template <class Stream>
bool measure_latency(fake::FakeProvider& fake, const char* name, Stream stream) {
  const std::size_t total = kWarmupEvents + kMeasuredEvents;
  // Shared with the fake's thread, which may still be writing when a failed stream returns.
  auto lock_step = std::make_shared<LockStep>(total);
  fake::FakeReply reply = fake::FakeReply::sse_events(text_delta_events(total));
  reply.on_chunk_written = [lock_step](std::size_t index, Clock::time_point at) { lock_step->written(index, at); };
  fake.enqueue("/v1/responses", std::move(reply));

  llm::OpenAILLM client("bench-model");
  const std::vector<llm::Message> messages{{"user", "Tell me a long story."}};
  try {
    stream(client, messages, [&] { lock_step->yielded(Clock::now()); });
  } catch (const std::exception& e) {
    std::printf("%s: the stream failed: %s\n", name, e.what());
    return false;
  }
  std::vector<double> latencies = lock_step->latencies_us();
  if (latencies.empty()) {
    std::printf("%s: the client did not yield every event\n", name);
    return false;
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("%s_event_latency_us p50 %.1f p90 %.1f p99 %.1f (min %.1f, max %.1f) over %zu events"
              " (target p99 < 200)\n",
              name, percentile(latencies, 0.50), percentile(latencies, 0.90), percentile(latencies, 0.99),
              latencies.front(), latencies.back(), latencies.size());
  return true;
}

// Runs `pass` (which must yield one item per event of its `events_per_pass`
// and returns how many it yielded) for at least half a second and prints the
// rate; false when a pass yielded the wrong number.
template <class Pass>
bool measure_rate(const char* name, std::size_t events_per_pass, Pass pass) {
  bool right = pass() == events_per_pass;  // also the warm-up
  std::size_t events = 0;
  const auto start = Clock::now();
  auto elapsed = Clock::duration::zero();
  do {
    right = pass() == events_per_pass && right;
    events += events_per_pass;
    elapsed = Clock::now() - start;
  } while (elapsed < std::chrono::milliseconds(500));
  if (!right) {
    std::printf("%s: a pass did not yield one text delta per event\n", name);
    return false;
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::printf("%s_events_per_s %.0f (%.2f us per event)\n", name, static_cast<double>(events) / seconds,
              seconds * 1e6 / static_cast<double>(events));
  return true;
}

bool measure_parsing() {
  constexpr std::size_t kEvents = 20'000;
  const std::vector<Json> events = text_delta_events(kEvents);
  std::vector<llm::StreamItem> items;

  const bool parser_ok = measure_rate("responses_parser", kEvents, [&] {
    llm::ResponsesStreamParser parser{Json()};
    std::size_t yielded = 0;
    for (const auto& event : events) {
      items.clear();
      parser.feed(event, items);
      yielded += items.size();
    }
    return yielded;
  });

  // The body lines exactly as the fake sends them.
  std::vector<std::string> lines;
  for (const auto& event : events) {
    lines.push_back("event: " + event["type"].get<std::string>());
    lines.push_back("data: " + dump_json(event));
    lines.emplace_back();
  }
  const bool chain_ok = measure_rate("sse_json_parser", kEvents, [&] {
    SseDecoder decoder;
    SseEvent sse;
    llm::ResponsesStreamParser parser{Json()};
    std::size_t yielded = 0;
    for (const auto& line : lines) {
      if (!decoder.feed_line(line, sse)) continue;
      const auto event = parse_json(sse.data);
      if (!event) continue;
      items.clear();
      parser.feed(*event, items);
      yielded += items.size();
    }
    return yielded;
  });
  return parser_ok && chain_ok;
}

}  // namespace

int main() {
  fake::FakeProvider fake;
  test::ScopedEnv env;
  env.set("OPENAI_BASE_URL", fake.openai_base_url());
  env.set("OPENAI_API_KEY", "sk-bench");

  bool ok = measure_latency(fake, "stream_text_or_tool", [](llm::OpenAILLM& client, const auto& messages,
                                                            const auto& on_yield) {
    client.stream_text_or_tool(messages, Json(), [&](llm::StreamItem&&) {
      on_yield();
      return true;
    });
  });
  ok = measure_latency(fake, "stream_text", [](llm::OpenAILLM& client, const auto& messages, const auto& on_yield) {
    client.stream_text(messages, [&](std::string_view) {
      on_yield();
      return true;
    });
  }) && ok;
  ok = measure_parsing() && ok;
  return ok ? 0 : 1;
}
