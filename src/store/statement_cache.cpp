#include "store/statement_cache.hpp"

namespace ombrix {

CachedStatement::~CachedStatement() {
  // A failed step has already been reported by the call that made it; reset
  // only repeats that error code.
  statement_->tryReset();
  // sqlite3_clear_bindings cannot fail, so this never throws.
  statement_->clearBindings();
}

SQLite::Statement& StatementCache::get(SQLite::Database& db, const std::string& sql) {
  auto& slot = statements_[sql];
  if (!slot) slot = std::make_unique<SQLite::Statement>(db, sql);
  return *slot;
}

}  // namespace ombrix
