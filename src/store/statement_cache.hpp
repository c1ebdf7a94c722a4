#pragma once
// Prepared statements kept with the connection they were prepared on. Parsing
// and planning an INSERT into a table with several indexes costs about as much
// CPU as running it, so the hot writes prepare once per pooled connection.
//
// Only SQL from a fixed set (the store's own constant statements) belongs
// here: the cache never forgets a statement.
#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace ombrix {

// A borrowed cached statement, ready for binding. Handing it back resets it
// and clears its bindings, so no statement is left mid-step (holding a read
// snapshot) or keeping a copy of the last values bound.
class CachedStatement {
 public:
  explicit CachedStatement(SQLite::Statement& statement) : statement_(&statement) {}
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  SQLite::Statement& operator*() const { return *statement_; }
  SQLite::Statement* operator->() const { return statement_; }

 private:
  SQLite::Statement* statement_;
};

class StatementCache {
 public:
  // The statement for `sql` on `db`, prepared on first use.
  SQLite::Statement& get(SQLite::Database& db, const std::string& sql);

 private:
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
};

}  // namespace ombrix
