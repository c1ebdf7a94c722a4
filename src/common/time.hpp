#pragma once
// UTC time points with microsecond precision and their two text forms:
// the database form `YYYY-MM-DD HH:MM:SS.ffffff` and ISO-8601 for JSON.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

UtcTime utc_now();
std::string format_db_time(UtcTime t);
// `YYYY-MM-DDTHH:MM:SS.ffffff`, the fraction left out when it is zero.
std::string format_iso_time(UtcTime t);
// Reads the database form, an ISO-8601 text (`T` or space, optional fraction,
// optional `Z` or `+00:00`); nullopt when unreadable.
std::optional<UtcTime> parse_time(std::string_view text);
// Seconds since the epoch as a fraction, for caches and time-outs.
double unix_seconds_now();

}  // namespace ombrix
