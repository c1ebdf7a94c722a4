/*
 * Reads and writes single rows of the appsetting table by key; the write is an upsert run inside a
 * WriteScope and committed right after it.
 */
#include "store/app_settings_store.hpp"

#include "store/record_sql.hpp"

namespace ombrix {

std::optional<std::string> get_app_setting(UnitOfWork& work, std::string_view key) {
  SQLite::Statement query(work.db(), "SELECT value FROM appsetting WHERE key = ?");
  query.bind(1, std::string(key));
  // No row for the key gives an empty optional, which keeps an unset key apart from one stored
  // with an empty value.
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getString();
}

void set_app_setting(UnitOfWork& work, std::string_view key, std::string_view value) {
  WriteScope scope(work);
  SQLite::Statement upsert(work.db(),
                           "INSERT INTO appsetting (key, value, updated_at) VALUES (?, ?, ?) "
                           "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  bind_params(upsert, {std::string(key), std::string(value), format_db_time(utc_now())});
  upsert.exec();
  scope.commit();
}

}  // namespace ombrix
