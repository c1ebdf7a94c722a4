#pragma once
// The database engine: a small thread-safe pool of SQLite connections to one
// file. Work is done through a UnitOfWork, which borrows one connection for its
// lifetime and hands it back when destroyed. Any thread may open a unit of work;
// a unit of work itself belongs to one thread at a time and is never shared.
//
// Every connection waits up to `busy_timeout_ms` for a lock held by another
// connection and runs with foreign-key enforcement off (parents are deleted
// without touching their dependants in the database). Read-modify-write
// sequences use begin_immediate(), which takes the write lock up front so two
// writers never deadlock on a lock upgrade.
#include "store/background_checkpointer.hpp"
#include "store/read_memo.hpp"
#include "store/statement_cache.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

class Engine;

// A pooled connection with the statements prepared on it. The statements are
// declared last so they are finalised before the connection closes.
struct PooledConnection {
  std::unique_ptr<SQLite::Database> db;
  ReadMemo memo;
  StatementCache statements;
};

// A transaction on a unit of work's connection; rolled back when it goes out of
// scope without commit(). Must not outlive the unit of work that began it.
class DbTransaction {
 public:
  DbTransaction(DbTransaction&& other) noexcept;
  DbTransaction& operator=(DbTransaction&&) = delete;
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;
  ~DbTransaction();

  // Throws SQLite::Exception when the commit fails; the transaction is then
  // rolled back by the destructor.
  void commit();
  void rollback();
  bool active() const { return connection_ != nullptr; }

 private:
  friend class UnitOfWork;
  DbTransaction(PooledConnection& connection, const std::string& begin_statement);
  PooledConnection* connection_;
};

class UnitOfWork {
 public:
  explicit UnitOfWork(Engine& engine);
  UnitOfWork(UnitOfWork&& other) noexcept;
  UnitOfWork& operator=(UnitOfWork&&) = delete;
  UnitOfWork(const UnitOfWork&) = delete;
  UnitOfWork& operator=(const UnitOfWork&) = delete;
  // Rolls back whatever transaction is still open and returns the connection.
  ~UnitOfWork();

  SQLite::Database& db();
  // The connection's prepared statement for `sql` (see statement_cache.hpp:
  // constant SQL only), reset and unbound again when the handle goes away.
  CachedStatement cached(const std::string& sql);
  // BEGIN IMMEDIATE: the write lock is taken at once (waiting up to the busy
  // time-out); use it for every read-modify-write.
  DbTransaction begin_immediate();
  // BEGIN (deferred): for groups of reads that must see one snapshot.
  DbTransaction begin();
  // True while a transaction is open on the connection.
  bool in_transaction();

  // The result of `compute` for `key`, reused from this connection's memo while
  // the database is unchanged. For reads that visit whole tables only.
  template <class T, class Compute>
  T memoized(const std::string& key, Compute&& compute) {
    const ChangeStamp stamp = change_stamp();
    return connection().memo.get<T>(key, stamp, std::forward<Compute>(compute));
  }

 private:
  PooledConnection& connection();
  ChangeStamp change_stamp();

  Engine* engine_;
  std::unique_ptr<PooledConnection> connection_;
};

struct EngineOptions {
  int busy_timeout_ms = 5000;
  // Idle connections kept for reuse; more may be open at once, the extra ones
  // are closed when handed back.
  std::size_t max_idle_connections = 8;
};

class Engine {
 public:
  // Normalises the URL (see normalize_database_url) and opens the file, which
  // is created when missing. Throws std::runtime_error for any URL other than
  // `sqlite:///<path>` and when the file cannot be opened as a database.
  explicit Engine(std::string_view url, EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The normalised URL and the file path it names.
  const std::string& url() const { return url_; }
  const std::string& path() const { return path_; }

  UnitOfWork open() { return UnitOfWork(*this); }

 private:
  friend class UnitOfWork;
  std::unique_ptr<PooledConnection> connect();
  std::unique_ptr<PooledConnection> acquire();
  void release(std::unique_ptr<PooledConnection> connection) noexcept;
  void checkpoint() noexcept;

  std::string url_;
  std::string path_;
  EngineOptions options_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PooledConnection>> idle_;
  // Last: stopped first, while the pool it borrows from still exists.
  BackgroundCheckpointer checkpointer_{[this] { checkpoint(); }};
};

}  // namespace ombrix
