#pragma once
// Shared by the store tests: log capture that restores itself, and a full
// text dump of a database for before/after comparisons.
#include "common/logging.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ombrix::test {

// Collects the messages of one named logger at information level.
class LogCapture {
 public:
  explicit LogCapture(const std::string& logger_name) : logger_(get_logger(logger_name)) {
    old_level_ = logger_->level();
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink_->set_pattern("%v");
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::info);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    std::erase(sinks, sink_);
    logger_->set_level(old_level_);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::ostringstream stream_;
  spdlog::level::level_enum old_level_;
};

inline std::string render_value(const SQLite::Column& column) {
  if (column.isNull()) return "NULL";
  if (column.isInteger()) return "i:" + std::to_string(column.getInt64());
  if (column.isFloat()) {
    std::ostringstream out;
    out.precision(17);
    out << column.getDouble();
    return "f:" + out.str();
  }
  if (column.isBlob()) return "b:" + column.getString();
  return "'" + column.getString() + "'";
}

// Every schema object and every row of every table, in a stable order.
inline std::string dump_database(SQLite::Database& db) {
  std::ostringstream out;
  std::vector<std::string> tables;
  SQLite::Statement schema(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  while (schema.executeStep()) {
    out << schema.getColumn(0).getString() << " " << schema.getColumn(1).getString() << " on "
        << schema.getColumn(2).getString() << ": " << schema.getColumn(3).getString() << "\n";
    if (schema.getColumn(0).getString() == "table") tables.push_back(schema.getColumn(1).getString());
  }
  for (const auto& table : tables) {
    SQLite::Statement rows(db, "SELECT * FROM " + table + " ORDER BY rowid");
    while (rows.executeStep()) {
      out << table << ":";
      for (int i = 0; i < rows.getColumnCount(); ++i) out << " " << rows.getColumnName(i) << "=" << render_value(rows.getColumn(i));
      out << "\n";
    }
  }
  return out.str();
}

}  // namespace ombrix::test
