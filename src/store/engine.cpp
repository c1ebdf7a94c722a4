#include "store/engine.hpp"

#include "store/database_url.hpp"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

namespace ombrix {

namespace {

// The scheme part of a URL for error messages; the rest may hold a password.
std::string url_scheme(const std::string& url) {
  const auto colon = url.find(':');
  return colon == std::string::npos ? std::string("(none)") : url.substr(0, colon);
}

// WAL pages after which a commit asks for a checkpoint. One per 10,000 pages
// instead of SQLite's 1,000 measured about 40% more single-message commits per
// second, for a WAL file of up to about 40 MB.
constexpr int kCheckpointPages = 10'000;

int request_checkpoint_when_long(void* checkpointer, sqlite3*, const char*, int wal_pages) {
  if (wal_pages >= kCheckpointPages) static_cast<BackgroundCheckpointer*>(checkpointer)->request();
  return SQLITE_OK;
}

// BEGIN and COMMIT run once per store write; preparing them once per
// connection spares a parse on every single-row transaction.
void run_cached(PooledConnection& connection, const std::string& sql) {
  CachedStatement statement(connection.statements.get(*connection.db, sql));
  statement->exec();
}

}  // namespace

// --- DbTransaction ---------------------------------------------------------

DbTransaction::DbTransaction(PooledConnection& connection, const std::string& begin_statement)
    : connection_(&connection) {
  run_cached(connection, begin_statement);
}

DbTransaction::DbTransaction(DbTransaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

DbTransaction::~DbTransaction() { rollback(); }

void DbTransaction::commit() {
  if (!connection_) throw std::logic_error("commit on a finished transaction");
  static const std::string sql = "COMMIT";
  run_cached(*connection_, sql);
  connection_ = nullptr;
}

void DbTransaction::rollback() {
  if (!connection_) return;
  SQLite::Database* db = std::exchange(connection_, nullptr)->db.get();
  // A failed statement may already have ended the transaction (SQLite rolls
  // back by itself on some errors), so only roll back what is still open.
  if (sqlite3_get_autocommit(db->getHandle()) == 0) {
    sqlite3_exec(db->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// --- UnitOfWork ------------------------------------------------------------

UnitOfWork::UnitOfWork(Engine& engine) : engine_(&engine), connection_(engine.acquire()) {}

UnitOfWork::UnitOfWork(UnitOfWork&& other) noexcept
    : engine_(other.engine_), connection_(std::move(other.connection_)) {}

UnitOfWork::~UnitOfWork() {
  if (connection_) engine_->release(std::move(connection_));
}

PooledConnection& UnitOfWork::connection() {
  if (!connection_) throw std::logic_error("unit of work was moved from");
  return *connection_;
}

SQLite::Database& UnitOfWork::db() { return *connection().db; }

CachedStatement UnitOfWork::cached(const std::string& sql) {
  PooledConnection& pooled = connection();
  return CachedStatement(pooled.statements.get(*pooled.db, sql));
}

ChangeStamp UnitOfWork::change_stamp() {
  static const std::string sql = "PRAGMA data_version";
  ChangeStamp stamp;
  {
    CachedStatement version = cached(sql);
    if (version->executeStep()) stamp.data_version = version->getColumn(0).getInt64();
  }
  stamp.own_changes = sqlite3_total_changes64(connection().db->getHandle());
  return stamp;
}

DbTransaction UnitOfWork::begin_immediate() {
  static const std::string sql = "BEGIN IMMEDIATE";
  return DbTransaction(connection(), sql);
}

DbTransaction UnitOfWork::begin() {
  static const std::string sql = "BEGIN";
  return DbTransaction(connection(), sql);
}

bool UnitOfWork::in_transaction() { return sqlite3_get_autocommit(db().getHandle()) == 0; }

// --- Engine ----------------------------------------------------------------

Engine::Engine(std::string_view url, EngineOptions options) : options_(options) {
  url_ = normalize_database_url(url);
  const auto path = sqlite_path_from_url(url_);
  if (!path) {
    throw std::runtime_error("unsupported database URL scheme '" + url_scheme(url_) +
                             "': only sqlite:///<path> is supported");
  }
  if (path->empty()) throw std::runtime_error("database URL names no file: expected sqlite:///<path>");
  path_ = *path;
  // Open one connection now so a file that cannot be used fails start-up
  // rather than the first request.
  idle_.push_back(connect());
}

Engine::~Engine() = default;

std::unique_ptr<PooledConnection> Engine::connect() {
  try {
    // NOMUTEX: a connection is only ever used by the one unit of work that
    // borrowed it, so SQLite's per-connection mutex would be pure overhead.
    auto db = std::make_unique<SQLite::Database>(
        path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, options_.busy_timeout_ms);
    db->exec("PRAGMA foreign_keys=OFF");
    // Opening is lazy in SQLite; reading the schema proves the file is a
    // usable database (not a directory, not some other file).
    db->exec("SELECT count(*) FROM sqlite_master");
    // `synchronous` is a per-connection setting. In WAL mode NORMAL keeps the
    // file consistent and costs no fsync per commit (FULL costs several
    // milliseconds each, which throttles every writer); only a power loss can
    // drop the last commits. Other journal modes keep SQLite's default.
    if (db->execAndGet("PRAGMA journal_mode").getString() == "wal") db->exec("PRAGMA synchronous=NORMAL");
    // Checkpoints are where WAL mode still waits for the disk: copying the WAL
    // back ends in an fdatasync of both files, tens of milliseconds for a long
    // WAL. SQLite's automatic checkpoint runs inside the commit that crossed the
    // limit, and that wait was over a third of the average single-message
    // insert. This hook (which replaces the automatic one) hands checkpoints to
    // the engine's own thread instead; they sync exactly as before. Set on every
    // connection (it is never called until the file is in WAL mode) so the one
    // opened before init_db switches to WAL has it too.
    sqlite3_wal_hook(db->getHandle(), request_checkpoint_when_long, &checkpointer_);
    // Up to 8 MiB of pages per connection (SQLite's default is 2 MiB), filled
    // only as pages are read. A long conversation no longer fits in 2 MiB, and
    // its listing then rereads pages from the OS and spills sorts to disk:
    // measured about twice as slow for 10,000 messages.
    db->exec("PRAGMA cache_size=-8192");
    return std::make_unique<PooledConnection>(PooledConnection{std::move(db), {}});
  } catch (const SQLite::Exception& e) {
    throw std::runtime_error("cannot open database file '" + path_ + "': " + e.what());
  }
}

void Engine::checkpoint() noexcept {
  try {
    UnitOfWork work(*this);
    // PASSIVE: copies what it can without waiting for readers or writers; a
    // later commit asks again for whatever is left.
    sqlite3_wal_checkpoint_v2(work.db().getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } catch (const std::exception&) {
    // No connection could be opened: the next long-WAL commit asks again.
  }
}

std::unique_ptr<PooledConnection> Engine::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  return connect();
}

void Engine::release(std::unique_ptr<PooledConnection> connection) noexcept {
  sqlite3* handle = connection->db->getHandle();
  if (sqlite3_get_autocommit(handle) == 0 &&
      sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return;  // not reusable in an unknown state; closed here
  }
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < options_.max_idle_connections) {
      idle_.push_back(std::move(connection));
      return;
    }
  }
  // Enough idle connections already: this one closes here, outside the lock.
}

}  // namespace ombrix
