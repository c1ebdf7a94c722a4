/*
 * Splits streamed text into speakable chunks. push appends each delta and repeatedly asks find_cut
 * for a byte offset, removing and trimming each prefix until no cut remains. find_cut prefers a
 * sentence end, then a forced cut near max_chars, then a soft break once min_chars is reached.
 */
#include "speech/sentence_chunker.hpp"

#include "common/regex.hpp"
#include "common/text.hpp"

namespace ombrix::speech {

namespace {

// White space in the Unicode sense, the same set utf8_trim removes.
constexpr const char* kSpace = R"([\s\p{Zs}\x{1c}-\x{1f}\x{85}\x{2028}\x{2029}])";

const Regex& sentence_end() {
  // A mark counts only when followed by white space or the buffer end, so "3.5" is not cut.
  static const Regex re(std::string("[.!?]+(?:") + kSpace + "+|$)");
  return re;
}

const Regex& soft_break() {
  static const Regex re(std::string("[,:;]+(?:") + kSpace + "+|$)");
  return re;
}

}  // namespace

std::size_t SentenceChunker::cut_at_space() const {
  const std::size_t chars = utf8_length(buffer_);
  // A buffer of exactly max_chars characters is cut whole.
  if (chars == max_chars_) return buffer_.size();
  const std::size_t max_bytes = utf8_cut(buffer_, max_chars_).size();
  // The last space at a character position of at most max_chars.
  const std::string head = utf8_cut(buffer_, max_chars_ + 1);
  const std::size_t space = head.rfind(' ');
  if (space == std::string::npos) return max_bytes;
  // A space in the first half would leave a tiny chunk: with 180, a space before character 90
  // gives a hard cut at 180 instead.
  if (utf8_length(std::string_view(buffer_).substr(0, space)) < max_chars_ / 2) return max_bytes;
  return space + 1;
}

std::size_t SentenceChunker::find_cut() const {
  if (auto m = sentence_end().search(buffer_)) return m->end;
  const std::size_t chars = utf8_length(buffer_);
  if (chars >= max_chars_) return cut_at_space();
  if (chars >= min_chars_) {
    if (auto m = soft_break().search(buffer_)) return m->end;
  }
  return 0;
}

std::vector<std::string> SentenceChunker::push(std::string_view delta) {
  buffer_.append(delta);
  std::vector<std::string> chunks;
  for (std::size_t cut = find_cut(); cut > 0; cut = find_cut()) {
    std::string chunk = utf8_trim(std::string_view(buffer_).substr(0, cut));
    buffer_.erase(0, cut);
    if (!chunk.empty()) chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::string SentenceChunker::flush() {
  std::string out = utf8_trim(buffer_);
  buffer_.clear();
  return out;
}

}  // namespace ombrix::speech
