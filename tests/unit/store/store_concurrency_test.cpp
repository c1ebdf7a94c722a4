#include "store/conversation_store.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace ombrix;
using ombrix::test::StoreTest;

namespace {

// Each thread works through its own unit of work, as request handlers and
// background workers do; SQLite's write lock is the only serialisation.
TEST_F(StoreTest, ConcurrentMergesAndMetricIncrementsLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 100;
  std::string merged_id, counted_id;
  {
    auto w = work();
    merged_id = create_conversation(w, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true).id;
    counted_id = create_conversation(w, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true).id;
  }

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto w = work();
      for (int i = 0; i < kPerThread; ++i) {
        merge_conversation_metadata(w, merged_id, Json{{"t" + std::to_string(t) + ".k" + std::to_string(i), i}});
      }
    });
    threads.emplace_back([&] {
      auto w = work();
      for (int i = 0; i < kPerThread; ++i) {
        update_conversation_metrics(w, counted_id,
                                    {.add_input_tokens_est = 1, .add_output_tokens_est = 2, .add_cost_usd_est = 0.5});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  auto w = work();
  const Json metadata = Json::parse(get_conversation(w, merged_id).metadata_json);
  std::size_t keys = 0;
  for (int t = 0; t < kThreads; ++t) {
    const auto& inner = metadata.at("t" + std::to_string(t));
    ASSERT_EQ(inner.size(), static_cast<std::size_t>(kPerThread)) << "thread " << t;
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(inner.at("k" + std::to_string(i)), i);
    keys += inner.size();
  }
  EXPECT_EQ(keys, static_cast<std::size_t>(kThreads * kPerThread));

  const auto counted = get_conversation(w, counted_id);
  EXPECT_EQ(counted.llm_input_tokens_est, kThreads * kPerThread);
  EXPECT_EQ(counted.llm_output_tokens_est, 2 * kThreads * kPerThread);
  EXPECT_DOUBLE_EQ(counted.cost_usd_est, 0.5 * kThreads * kPerThread);  // halves add exactly
}

}  // namespace
