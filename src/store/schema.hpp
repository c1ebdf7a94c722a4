#pragma once
// The ten tables of the database as data: each column's name, storage type,
// nullability, index and foreign key, in the order the columns are created.
// create_all() turns these into CREATE TABLE / CREATE INDEX statements.
#include <SQLiteCpp/Database.h>

#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

enum class ColumnType { Uuid, Text, Integer, Float, Boolean, DateTime, Blob };

// Declared SQL type: CHAR(32), VARCHAR, INTEGER, FLOAT, BOOLEAN, DATETIME, BLOB.
std::string_view sql_type_name(ColumnType type);

enum ColumnFlags : unsigned {
  kPlain = 0,
  kPrimaryKey = 1,
  kNullable = 2,
  kIndexed = 4,  // non-unique index ix_<table>_<column>
};

struct ColumnSpec {
  std::string_view name;
  ColumnType type;
  unsigned flags = kPlain;
  std::string_view references_table = {};  // foreign key to <table>.id
};

struct TableSpec {
  std::string_view name;
  std::vector<ColumnSpec> columns;
  // Extra table constraints, written after the keys (e.g. a named UNIQUE).
  std::vector<std::string_view> constraints = {};
};

// All tables, parents before the tables whose foreign keys refer to them.
const std::vector<TableSpec>& schema_tables();
// nullptr when there is no such table.
const TableSpec* find_table_spec(std::string_view name);

// The CREATE TABLE statement followed by one CREATE INDEX per indexed column,
// all with IF NOT EXISTS.
std::vector<std::string> create_table_statements(const TableSpec& table);

// Creates every table that does not exist yet, with its indexes, in
// foreign-key order. Tables that exist are left exactly as they are (an older
// table may lack columns its indexes would need; the upgrade step adds them).
// Runs in the caller's transaction, if any. Returns the names of the tables created.
std::vector<std::string> create_all(SQLite::Database& db);

}  // namespace ombrix
