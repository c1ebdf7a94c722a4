#pragma once
// A small least-recently-used cache of shared clients, guarded by its own
// mutex. Values are shared pointers: an entry dropped from the cache stays
// alive for as long as a caller still holds it.
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <utility>

namespace ombrix::speech {

template <class Key, class Value>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

  // The cached value for `key` (now the most recent), or a new one from
  // `make()`; when `make` throws, nothing is stored.
  template <class Make>
  Value get_or_create(const Key& key, Make&& make) {
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    Value value = make();
    order_.emplace_front(key, value);
    index_[key] = order_.begin();
    while (order_.size() > capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return value;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
  }

  void clear() {
    std::lock_guard lock(mutex_);
    index_.clear();
    order_.clear();
  }

 private:
  using Entry = std::pair<Key, Value>;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recent first
  std::map<Key, typename std::list<Entry>::iterator> index_;
};

}  // namespace ombrix::speech
