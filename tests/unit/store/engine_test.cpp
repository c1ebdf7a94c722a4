#include "store/engine.hpp"
#include "store/init_db.hpp"
#include "support/temp_dir.hpp"
#include "support/scoped_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

using namespace ombrix;
namespace fs = std::filesystem;

namespace {

std::string db_url(const test::TempDir& dir) { return "sqlite:///" + dir.str() + "/app.db"; }

long long count_rows(UnitOfWork& work, const std::string& sql) {
  SQLite::Statement st(work.db(), sql);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

constexpr const char* kInsertSetting =
    "INSERT INTO appsetting (key, value, updated_at) VALUES (?, 'v', '2024-01-01 00:00:00.000000')";

void insert_setting(UnitOfWork& work, const std::string& key) {
  SQLite::Statement st(work.db(), kInsertSetting);
  st.bind(1, key);
  st.exec();
}

}  // namespace

TEST(Engine, RejectsUrlsItCannotUse) {
  test::TempDir dir;
  test::write_file(dir.path() / "not-a-db.txt", std::string(4096, 'x'));
  struct Case {
    std::string url;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"postgresql://admin:s3cret@db.example/app", "postgresql"},
      {"mysql://root@localhost/app", "mysql"},
      {"sqlite://app.db", "sqlite:///"},
      {"   ", "sqlite:///"},
      {"sqlite:///", "sqlite:///"},
      {"sqlite:///" + dir.str(), "cannot open"},                   // a directory
      {"sqlite:///" + dir.str() + "/not-a-db.txt", "cannot open"},  // not a database file
  };
  for (const auto& c : cases) {
    try {
      Engine engine(c.url);
      ADD_FAILURE() << "no error for " << c.url;
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.message_part), std::string::npos) << c.url << " -> " << message;
      EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
  }
}

TEST(Engine, OpensAFileUnderTheHomeDirectory) {
  test::TempDir home;
  test::ScopedEnv env("HOME", home.str());
  Engine engine("sqlite:///~/nested/dir/app.db");
  EXPECT_EQ(engine.path(), home.str() + "/nested/dir/app.db");
  init_db(engine);
  EXPECT_TRUE(fs::is_regular_file(home.path() / "nested" / "dir" / "app.db"));
}

TEST(Engine, TransactionsCommitOrRollBackAndConnectionsComeBackClean) {
  test::TempDir dir;
  Engine engine(db_url(dir));
  init_db(engine);
  {
    auto work = engine.open();
    auto committed = work.begin_immediate();
    insert_setting(work, "kept");
    committed.commit();
    EXPECT_FALSE(work.in_transaction());
    {
      auto abandoned = work.begin_immediate();
      insert_setting(work, "dropped-by-scope");
    }
    auto explicit_rollback = work.begin();
    insert_setting(work, "dropped-by-rollback");
    explicit_rollback.rollback();
    EXPECT_THROW(explicit_rollback.commit(), std::logic_error);
  }
  {
    // A unit of work that ends with a transaction still open must not hand a
    // half-done transaction to the next borrower.
    auto work = engine.open();
    work.db().exec("BEGIN");
    insert_setting(work, "left-open");
  }
  auto work = engine.open();
  EXPECT_FALSE(work.in_transaction());
  SQLite::Statement keys(work.db(), "SELECT key FROM appsetting ORDER BY key");
  std::vector<std::string> found;
  while (keys.executeStep()) found.push_back(keys.getColumn(0).getString());
  EXPECT_EQ(found, std::vector<std::string>{"kept"});
}

TEST(Engine, DeletingABotLeavesItsConversations) {
  test::TempDir dir;
  Engine engine(db_url(dir));
  init_db(engine);
  auto work = engine.open();
  work.db().exec(
      "INSERT INTO conversation (id, bot_id, test_flag, is_group, group_title, group_bots_json, metadata_json, "
      "llm_input_tokens_est, llm_output_tokens_est, cost_usd_est, last_message_preview, created_at, updated_at) "
      "VALUES ('c1', 'b1', 1, 0, '', '[]', '{}', 0, 0, 0.0, '', '2024-01-01 00:00:00.000000', "
      "'2024-01-01 00:00:00.000000')");
  // The conversation refers to a bot that does not exist (or no longer does):
  // foreign keys are declared but not enforced.
  work.db().exec("DELETE FROM bot WHERE id = 'b1'");
  EXPECT_EQ(count_rows(work, "SELECT count(*) FROM conversation WHERE bot_id = 'b1'"), 1);
}

TEST(Engine, UnitsOfWorkFromManyThreadsAtOnce) {
  test::TempDir dir;
  Engine engine(db_url(dir), EngineOptions{.busy_timeout_ms = 20000, .max_idle_connections = 2});
  init_db(engine);
  constexpr int kThreads = 4;
  constexpr int kRowsPerThread = 50;
  std::vector<std::thread> threads;
  std::vector<std::string> errors(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kRowsPerThread; ++i) {
          auto work = engine.open();
          // Read-modify-write under the write lock: count, then insert.
          auto transaction = work.begin_immediate();
          const auto before = count_rows(work, "SELECT count(*) FROM appsetting");
          insert_setting(work, "t" + std::to_string(t) + "-" + std::to_string(i) + "-" + std::to_string(before));
          transaction.commit();
        }
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], "") << "thread " << t;

  auto work = engine.open();
  EXPECT_EQ(count_rows(work, "SELECT count(*) FROM appsetting"), kThreads * kRowsPerThread);
  // Each insert saw every earlier one: the counts taken under BEGIN IMMEDIATE
  // are 0..N-1 without repeats.
  std::set<long long> seen;
  SQLite::Statement keys(work.db(), "SELECT key FROM appsetting");
  while (keys.executeStep()) {
    const std::string key = keys.getColumn(0).getString();
    seen.insert(std::stoll(key.substr(key.rfind('-') + 1)));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRowsPerThread));
  EXPECT_EQ(*seen.rbegin(), kThreads * kRowsPerThread - 1);
}

TEST(Engine, ALongWalIsCheckpointedIntoTheDatabaseFileWhileTheEngineRuns) {
  test::TempDir dir;
  Engine engine(db_url(dir));
  init_db(engine);
  const fs::path file = dir.path() / "app.db";
  const auto size_before = fs::file_size(file);
  {
    auto work = engine.open();
    // About ten pages per commit: well past the checkpoint limit in total.
    SQLite::Statement insert(work.db(), "INSERT INTO appsetting (key, value, updated_at) VALUES (?, ?, '')");
    const std::string value(40'000, 'v');
    for (int i = 0; i < 1'200; ++i) {
      insert.bind(1, "k" + std::to_string(i));
      insert.bind(2, value);
      insert.exec();
      insert.reset();
    }
  }
  // The engine's connections stay open, so only a checkpoint while it runs
  // (not the one at close) can have copied the rows into the file.
  const auto copied = [&] { return fs::file_size(file) > size_before + 10'000'000; };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!copied() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(copied()) << fs::file_size(file) << " bytes";
}
