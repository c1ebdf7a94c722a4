#pragma once
// Generic row access for the records of records.hpp: every statement is built
// from the record's fixed column list and every value is a bound parameter,
// so no caller-supplied text ever becomes SQL.
#include "common/json.hpp"
#include "common/time.hpp"
#include "common/uuid.hpp"
#include "store/engine.hpp"
#include "store/records.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrix {

using SqlValue = std::variant<std::nullptr_t, std::string, std::int64_t, double>;
using SqlParams = std::vector<SqlValue>;

// Binds `params` to ?1, ?2, ... of the statement.
void bind_params(SQLite::Statement& statement, const SqlParams& params);

// The record's columns as `a, b, c`, in table order.
template <class R>
const std::string& column_list();

// `SELECT <columns> FROM <table> <tail>` with the parameters bound. The tail
// is SQL written by the store itself (WHERE / ORDER BY / LIMIT with ? marks).
// `expected_rows` only sizes the result up front.
template <class R>
std::vector<R> select_records(SQLite::Database& db, std::string_view tail, const SqlParams& params = {},
                              std::size_t expected_rows = 0);
template <class R>
std::optional<R> select_first(SQLite::Database& db, std::string_view tail, const SqlParams& params = {});

// Both run a statement prepared once per connection.
template <class R>
void insert_record(UnitOfWork& work, const R& record);
// Writes every column of the row whose key equals the record's key.
template <class R>
void update_record(UnitOfWork& work, const R& record);

// Assigns the fields named in a JSON object patch. Only the record's own
// columns may be named, and never its key, `created_at` or `updated_at`; a
// value must have the column's kind (null only for nullable ones). Throws
// std::invalid_argument otherwise, before anything is assigned.
template <class R>
void apply_patch(R& record, const Json& patch);

// The database form of an id: the 32-digit hex form when the text is a UUID in
// any spelling, the text unchanged otherwise.
std::string id_key(std::string_view id);

// Scope of one store write: a BEGIN IMMEDIATE transaction committed by
// commit(), or, when the caller already holds a transaction on this unit of
// work, the caller's transaction (which the caller then commits).
class WriteScope {
 public:
  explicit WriteScope(UnitOfWork& work);
  void commit();

 private:
  std::optional<DbTransaction> transaction_;
};

// Stores a new record with a fresh id (unless it has one) and both timestamps now.
template <class R>
R insert_timestamped(UnitOfWork& work, R record) {
  if (record.id.empty()) record.id = new_uuid_hex();
  record.created_at = utc_now();
  record.updated_at = record.created_at;
  WriteScope scope(work);
  insert_record(work, record);
  scope.commit();
  return record;
}

// Loads a record inside one write, applies a patch (see apply_patch) and stores
// it with `updated_at` now.
template <class R, class Load>
R patch_timestamped(UnitOfWork& work, const Json& patch, Load load) {
  WriteScope scope(work);
  R record = load();
  apply_patch(record, patch);
  record.updated_at = utc_now();
  update_record(work, record);
  scope.commit();
  return record;
}

}  // namespace ombrix
