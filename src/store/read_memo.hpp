#pragma once
// Results of reads that visit a whole table (counts, per-bot totals), kept with
// the connection that computed them until the database may have changed. The
// change stamp pairs SQLite's data version, which moves when another
// connection commits, with this connection's own change count, so a result is
// reused only while nobody has written since it was computed.
#include <any>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace ombrix {

struct ChangeStamp {
  std::int64_t data_version = 0;
  std::int64_t own_changes = 0;
  bool operator==(const ChangeStamp&) const = default;
};

class ReadMemo {
 public:
  template <class T, class Compute>
  T get(const std::string& key, const ChangeStamp& stamp, Compute&& compute) {
    if (auto found = entries_.find(key); found != entries_.end() && found->second.stamp == stamp) {
      return std::any_cast<const T&>(found->second.value);
    }
    T value = compute();
    // Keys carry filter values; a bounded memo never grows with them.
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_[key] = Entry{stamp, value};
    return value;
  }

 private:
  // Kept answers can be large; a few per connection cover the polled listings.
  static constexpr std::size_t kMaxEntries = 16;
  struct Entry {
    ChangeStamp stamp;
    std::any value;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace ombrix
