/*
 * Implements the generic row access declared in record_sql.hpp for the record types of
 * records.hpp. Reads go through RawQuery on the raw SQLite handle. Each column is read by its
 * position in RecordTable<R>::fields(), and read_value turns it into the member's type. Writes use
 * the unit of work's cached statements, and bind_fields binds every field in that same order.
 * apply_patch converts JSON values with from_json into a copy of the record and assigns the copy
 * only once every entry has succeeded. The templates are defined here, so only the record types
 * listed in the explicit instantiations at the end can be linked against.
 */
#include "store/record_sql.hpp"

#include "common/uuid.hpp"

#include <sqlite3.h>

#include <stdexcept>
#include <type_traits>

namespace ombrix {

namespace {

// Lets read_value, bind_value and from_json detect std::optional, handle null, and then recurse on
// its value_type.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Rows are read through the raw statement handle: a listing reads every
// column of thousands of rows, and the wrapper's column objects cost a
// reference-count round trip each.
std::string_view column_text(sqlite3_stmt* row, int index) {
  // The text pointer is fetched before the byte count, so the count is that of the text form. A
  // SQL NULL gives a null pointer, which becomes an empty view. The view points into the
  // statement's own buffer and lasts only until the next step, so read_value copies it at once.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, index));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(row, index))) : std::string_view();
}

// Copies the bytes at once. A NULL column or a zero-length blob gives a null pointer and therefore
// an empty string.
std::string column_blob(sqlite3_stmt* row, int index) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, index));
  return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, index))) : std::string();
}

// `index` is the 0-based result column. The branch is chosen at compile time from the member type,
// so each member type in FieldDef::Member needs a case here. For an optional, NULL gives nullopt
// and any other value is read as the inner type. A bool is true for any nonzero integer.
template <class V>
V read_value(sqlite3_stmt* row, int index, bool blob) {
  if constexpr (is_optional<V>::value) {
    if (sqlite3_column_type(row, index) == SQLITE_NULL) return std::nullopt;
    return read_value<typename V::value_type>(row, index, blob);
  } else if constexpr (std::is_same_v<V, std::string>) {
    return blob ? column_blob(row, index) : std::string(column_text(row, index));
  } else if constexpr (std::is_same_v<V, bool>) {
    return sqlite3_column_int64(row, index) != 0;
  } else if constexpr (std::is_same_v<V, std::int64_t>) {
    return sqlite3_column_int64(row, index);
  } else if constexpr (std::is_same_v<V, double>) {
    return sqlite3_column_double(row, index);
  } else {
    // Any member type not handled above fails to compile here rather than being read wrongly.
    static_assert(std::is_same_v<V, UtcTime>);
    // A value no clock of ours wrote (hand-edited rows) reads as the epoch
    // rather than failing every listing that contains it.
    return parse_time(column_text(row, index)).value_or(UtcTime{});
  }
}

// A prepared SELECT on the raw handle (the wrapper does not expose its own).
class RawQuery {
 public:
  RawQuery(SQLite::Database& db, const std::string& sql) {
    const int rc = sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &statement_, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
  }
  // Copying is deleted because two copies would finalize the same statement handle twice.
  ~RawQuery() { sqlite3_finalize(statement_); }
  RawQuery(const RawQuery&) = delete;
  RawQuery& operator=(const RawQuery&) = delete;

  // Parameters bind to ?1, ?2, ... in vector order. Text is bound with SQLITE_TRANSIENT, so SQLite
  // keeps its own copy and `params` may be destroyed after this call. A failed bind throws, for
  // example when there are more values than ? marks.
  void bind(const SqlParams& params) {
    int index = 1;
    for (const auto& param : params) {
      int rc = SQLITE_OK;
      std::visit(
          [&](const auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) rc = sqlite3_bind_null(statement_, index);
            else if constexpr (std::is_same_v<V, std::int64_t>) rc = sqlite3_bind_int64(statement_, index, value);
            else if constexpr (std::is_same_v<V, double>) rc = sqlite3_bind_double(statement_, index, value);
            else rc = sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                                        SQLITE_TRANSIENT);
          },
          param);
      if (rc != SQLITE_OK) throw SQLite::Exception(sqlite3_db_handle(statement_), rc);
      ++index;
    }
  }

  // True while there is a row.
  bool step() {
    // Any result other than ROW or DONE throws, including busy or error. A `while (step())` loop
    // therefore ends normally only when the rows run out.
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(sqlite3_db_handle(statement_), rc);
  }

  sqlite3_stmt* handle() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Field i is read from result column i. This works only because select_sql lists the columns via
// column_list<R>(), which walks the same fields() vector. Every listed member overwrites the
// default from `R record`; members not listed keep their defaults.
template <class R>
R read_record(sqlite3_stmt* handle) {
  R record;
  int index = 0;
  for (const auto& field : RecordTable<R>::fields()) {
    std::visit(
        [&](auto member) {
          using V = std::remove_reference_t<decltype(record.*member)>;
          record.*member = read_value<V>(handle, index, field.blob);
        },
        field.member);
    ++index;
  }
  return record;
}

// For example, ConversationReadState with the tail "WHERE viewer_id = ?" gives "SELECT id,
// conversation_id, viewer_id, last_read_at, updated_at FROM conversationreadstate WHERE viewer_id
// = ?".
template <class R>
std::string select_sql(std::string_view tail) {
  return "SELECT " + column_list<R>() + " FROM " + std::string(RecordTable<R>::table) + " " + std::string(tail);
}

// Binds a record's value for one run of `statement`; `value` must outlive it.
template <class V>
void bind_value(SQLite::Statement& statement, int index, const V& value, bool blob) {
  if constexpr (is_optional<V>::value) {
    // bind() with only an index binds SQL NULL, which read_value reads back as nullopt.
    if (!value) statement.bind(index);
    else bind_value(statement, index, *value, blob);
  } else if constexpr (std::is_same_v<V, std::string>) {
    // No copy: the record outlives the statement's run, and the cached
    // statement's bindings are cleared straight after it.
    if (blob) statement.bindNoCopy(index, value.data(), static_cast<int>(value.size()));
    else statement.bindNoCopy(index, value);
  } else if constexpr (std::is_same_v<V, bool>) {
    // Stored as 0/1 integers, which read_value turns back into a bool with `!= 0`.
    statement.bind(index, value ? 1 : 0);
  } else if constexpr (std::is_same_v<V, std::int64_t>) {
    statement.bind(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<V, double>) {
    statement.bind(index, value);
  } else {
    static_assert(std::is_same_v<V, UtcTime>);
    // Times are stored as text in format_db_time's form, which read_value parses back with
    // parse_time.
    statement.bind(index, format_db_time(value));
  }
}

// The value of a patch entry converted to the member's type; nullopt when the
// JSON value is of the wrong kind.
template <class V>
std::optional<V> from_json(const Json& value) {
  // A JSON null returns an engaged outer optional that holds an empty value, meaning "set the
  // column to NULL". A plain nullopt means the value was rejected. For example, with V =
  // optional<int64_t>, null gives {nullopt}, while the string "5" gives nullopt.
  if constexpr (is_optional<V>::value) {
    if (value.is_null()) return V{};
    auto inner = from_json<typename V::value_type>(value);
    if (!inner) return std::nullopt;
    return V{std::move(*inner)};
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<V, bool>) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
  } else if constexpr (std::is_same_v<V, std::int64_t>) {
    // Only JSON integers are accepted, so 3.0 is rejected for an int64 column. The double case
    // below accepts integers as well.
    if (!value.is_number_integer()) return std::nullopt;
    return value.get<std::int64_t>();
  } else if constexpr (std::is_same_v<V, double>) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
  } else {
    static_assert(std::is_same_v<V, UtcTime>);
    if (!value.is_string()) return std::nullopt;
    // A string that parse_time cannot parse returns nullopt, so apply_patch rejects it.
    return parse_time(value.get<std::string>());
  }
}

template <class R>
void bind_fields(SQLite::Statement& statement, const R& record, int first_index) {
  // `first_index` is 1-based. update_record passes 1 and binds the key after the last field.
  int index = first_index;
  for (const auto& field : RecordTable<R>::fields()) {
    std::visit([&](auto member) { bind_value(statement, index, record.*member, field.blob); }, field.member);
    ++index;
  }
}

template <class R>
const FieldDef<R>& key_field() {
  for (const auto& field : RecordTable<R>::fields()) {
    // This is a linear search for the column named RecordTable<R>::key. It throws if that column
    // is missing from fields().
    if (field.column == RecordTable<R>::key) return field;
  }
  throw std::logic_error("record without key column");
}

}  // namespace

// Does the same positional, 1-based binding as RawQuery::bind, but on the wrapper's statement
// type.
void bind_params(SQLite::Statement& statement, const SqlParams& params) {
  int index = 1;
  for (const auto& param : params) {
    std::visit(
        [&](const auto& value) {
          using V = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<V, std::nullptr_t>) statement.bind(index);
          else if constexpr (std::is_same_v<V, std::int64_t>) statement.bind(index, static_cast<std::int64_t>(value));
          else statement.bind(index, value);
        },
        param);
    ++index;
  }
}

template <class R>
const std::string& column_list() {
  // Built once per record type on first use, as a function-local static. Later calls return the
  // same string.
  static const std::string list = [] {
    std::string out;
    for (const auto& field : RecordTable<R>::fields()) {
      if (!out.empty()) out += ", ";
      out += field.column;
    }
    return out;
  }();
  return list;
}

template <class R>
std::vector<R> select_records(SQLite::Database& db, std::string_view tail, const SqlParams& params,
                              std::size_t expected_rows) {
  // The statement is prepared on each call and finalized when `query` goes out of scope, including
  // when a read throws.
  RawQuery query(db, select_sql<R>(tail));
  query.bind(params);
  std::vector<R> out;
  out.reserve(expected_rows);
  while (query.step()) out.push_back(read_record<R>(query.handle()));
  return out;
}

template <class R>
std::optional<R> select_first(SQLite::Database& db, std::string_view tail, const SqlParams& params) {
  // " LIMIT 1" is appended to the tail, so the tail must not carry its own LIMIT.
  RawQuery query(db, select_sql<R>(std::string(tail) + " LIMIT 1"));
  query.bind(params);
  if (!query.step()) return std::nullopt;
  return read_record<R>(query.handle());
}

template <class R>
void insert_record(UnitOfWork& work, const R& record) {
  // Built once per record type. For AppSetting this is "INSERT INTO appsetting (key, value,
  // updated_at) VALUES (?, ?, ?)".
  static const std::string sql = [] {
    std::string marks;
    for (std::size_t i = 0; i < RecordTable<R>::fields().size(); ++i) marks += i ? ", ?" : "?";
    return "INSERT INTO " + std::string(RecordTable<R>::table) + " (" + column_list<R>() + ") VALUES (" + marks +
           ")";
  }();
  auto insert = work.cached(sql);
  bind_fields(*insert, record, 1);
  insert->exec();
}

template <class R>
void update_record(UnitOfWork& work, const R& record) {
  // For AppSetting this is "UPDATE appsetting SET key = ?, value = ?, updated_at = ? WHERE key =
  // ?". The key is also rewritten in SET, with the same value it is matched on.
  static const std::string sql = [] {
    std::string sets;
    for (const auto& field : RecordTable<R>::fields()) {
      if (!sets.empty()) sets += ", ";
      sets += std::string(field.column) + " = ?";
    }
    return "UPDATE " + std::string(RecordTable<R>::table) + " SET " + sets + " WHERE " +
           std::string(RecordTable<R>::key) + " = ?";
  }();
  auto update = work.cached(sql);
  bind_fields(*update, record, 1);
  const auto& key = key_field<R>();
  // The key goes in the slot after all fields; for AppSetting, 3 + 1 = 4. It is always bound as
  // text, never as a blob.
  std::visit([&](auto member) { bind_value(*update, static_cast<int>(RecordTable<R>::fields().size()) + 1,
                                           record.*member, false); },
             key.member);
  update->exec();
}

template <class R>
void apply_patch(R& record, const Json& patch) {
  if (!patch.is_object()) throw std::invalid_argument("patch must be a JSON object");
  // Changes are made to a copy, so a throw partway through leaves `record` untouched.
  R patched = record;
  for (const auto& [name, value] : patch.items()) {
    const FieldDef<R>* target = nullptr;
    // The key, created_at and updated_at never get a target, so naming them is reported as an
    // unknown field.
    if (name != RecordTable<R>::key && name != "created_at" && name != "updated_at") {
      for (const auto& field : RecordTable<R>::fields()) {
        if (field.column == name) target = &field;
      }
    }
    if (!target) {
      throw std::invalid_argument("unknown field '" + name + "' for " + std::string(RecordTable<R>::table));
    }
    std::visit(
        [&](auto member) {
          using V = std::remove_reference_t<decltype(patched.*member)>;
          auto converted = from_json<V>(value);
          if (!converted) throw std::invalid_argument("invalid value for field '" + name + "'");
          patched.*member = std::move(*converted);
        },
        target->member);
  }
  record = std::move(patched);
}

std::string id_key(std::string_view id) {
  if (auto hex = parse_uuid_hex(id)) return *hex;
  return std::string(id);
}

WriteScope::WriteScope(UnitOfWork& work) {
  // A transaction is opened only when none is active on this unit of work. A scope nested inside
  // an outer transaction does nothing on commit().
  if (!work.in_transaction()) transaction_.emplace(work.begin_immediate());
}

void WriteScope::commit() {
  if (transaction_) transaction_->commit();
}

// Adding a record type needs a line here as well as a RecordTable specialisation in
// records.hpp/records.cpp.
#define OMBRIX_INSTANTIATE(R)                                                                      \
  template const std::string& column_list<R>();                                                   \
  template std::vector<R> select_records<R>(SQLite::Database&, std::string_view, const SqlParams&, std::size_t); \
  template std::optional<R> select_first<R>(SQLite::Database&, std::string_view, const SqlParams&); \
  template void insert_record<R>(UnitOfWork&, const R&);                                           \
  template void update_record<R>(UnitOfWork&, const R&);                                           \
  template void apply_patch<R>(R&, const Json&);

OMBRIX_INSTANTIATE(ApiKey)
OMBRIX_INSTANTIATE(Bot)
OMBRIX_INSTANTIATE(Conversation)
OMBRIX_INSTANTIATE(ConversationReadState)
OMBRIX_INSTANTIATE(ConversationMessage)
OMBRIX_INSTANTIATE(HostAction)
OMBRIX_INSTANTIATE(IntegrationTool)
OMBRIX_INSTANTIATE(AppSetting)
OMBRIX_INSTANTIATE(ClientKey)
OMBRIX_INSTANTIATE(GitToken)

#undef OMBRIX_INSTANTIATE

}  // namespace ombrix
