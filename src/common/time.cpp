/*
 * Converts between UTC microsecond time points and their text forms. format_db_time and
 * format_iso_time share one formatter; they differ only in the date-time separator and in whether
 * a zero fraction is written. parse_time walks the text with one cursor through the read_int and
 * expect helpers, then checks the calendar fields before it builds the time point. utc_now
 * truncates the system clock to microseconds.
 */
#include "common/time.hpp"

#include <fmt/format.h>

#include <cctype>

namespace ombrix {

using namespace std::chrono;

UtcTime utc_now() { return time_point_cast<microseconds>(system_clock::now()); }

namespace {

std::string format_with(UtcTime t, char separator, bool always_fraction) {
  // floor, not a cast, so a time before the epoch still lands on the day that contains it and the
  // time of day stays non-negative.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> hms{t - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}{}{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), separator,
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  const auto micros = hms.subseconds().count();
  // The database form always carries six fraction digits. The ISO form drops them when they are
  // zero, so exactly 12:00:05 stays `12:00:05`, while 5 microseconds past it gives
  // `12:00:05.000005`.
  if (always_fraction || micros != 0) out += fmt::format(".{:06}", micros);
  return out;
}

// Reads exactly `digits` ASCII digits, so a year must have four. The cursor moves only on success.
bool read_int(std::string_view text, std::size_t& pos, std::size_t digits, int& out) {
  if (pos + digits > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[pos + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = out * 10 + (c - '0');
  }
  pos += digits;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string format_db_time(UtcTime t) { return format_with(t, ' ', true); }
std::string format_iso_time(UtcTime t) { return format_with(t, 'T', false); }

std::optional<UtcTime> parse_time(std::string_view text) {
  std::size_t pos = 0;
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (!read_int(text, pos, 4, y) || !expect(text, pos, '-') || !read_int(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !read_int(text, pos, 2, d))
    return std::nullopt;
  long micros = 0;
  if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) {
    ++pos;
    if (!read_int(text, pos, 2, h) || !expect(text, pos, ':') || !read_int(text, pos, 2, mi)) return std::nullopt;
    // The comma expression consumes the colon and then reads the seconds. Seconds are optional, so
    // `HH:MM` is accepted.
    if (pos < text.size() && text[pos] == ':' && (++pos, !read_int(text, pos, 2, s))) return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      int n = 0;
      while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        // Only the first six fraction digits count and later ones are skipped. A shorter fraction
        // is scaled up below, so `.5` becomes 500000 microseconds.
        if (n < 6) { micros = micros * 10 + (text[pos] - '0'); ++n; }
        ++pos;
      }
      if (n == 0) return std::nullopt;
      while (n++ < 6) micros *= 10;
    }
  }
  const auto rest = text.substr(pos);
  // Only the UTC suffixes are accepted. Any other offset, or any trailing text, yields nullopt.
  if (!(rest.empty() || rest == "Z" || rest == "+00:00")) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ymd.ok() rejects impossible days such as month 2 day 30, and seconds of 60 are rejected too.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
}

double unix_seconds_now() {
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace ombrix
