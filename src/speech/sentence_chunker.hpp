#pragma once
// A finer incremental sentence splitter: cuts at the first sentence end, or
// at a soft break once the text is long enough, or at a space when it grows
// too long.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::speech {

class SentenceChunker {
 public:
  explicit SentenceChunker(std::size_t min_chars = 55, std::size_t max_chars = 180)
      : min_chars_(min_chars), max_chars_(max_chars) {}

  // Appends the delta and returns every chunk that can be cut now (trimmed,
  // never blank); the rest stays in the buffer untrimmed.
  std::vector<std::string> push(std::string_view delta);
  // The buffer trimmed; the buffer is emptied.
  std::string flush();
  const std::string& buffer() const { return buffer_; }

 private:
  // Byte offset of the next cut, 0 when none.
  std::size_t find_cut() const;
  std::size_t cut_at_space() const;

  std::size_t min_chars_;
  std::size_t max_chars_;
  std::string buffer_;
};

}  // namespace ombrix::speech
