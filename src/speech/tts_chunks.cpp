#include "speech/tts_chunks.hpp"

#include "common/text.hpp"

#include <utility>

namespace ombrix::speech {

namespace {

// `text` without its leading white space (the same white space utf8_trim removes).
std::string trim_left(std::string_view text) {
  const std::string trimmed = utf8_trim(text);
  if (trimmed.empty()) return {};
  // The trimmed text starts with a non-space character, so its first
  // occurrence is exactly where the leading white space ends.
  return std::string(text.substr(text.find(trimmed)));
}

}  // namespace

void TextDeltaQueue::push(std::string delta) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(delta));
  }
  cv_.notify_one();
}

void TextDeltaQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::optional<std::string> TextDeltaQueue::pop() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return !items_.empty() || closed_; });
  if (items_.empty()) return std::nullopt;
  std::string item = std::move(items_.front());
  items_.pop_front();
  return item;
}

std::optional<std::string> TtsChunkBuffer::feed(std::string_view delta) {
  buffer_.append(delta);
  if (utf8_length(buffer_) < kMinChars) return std::nullopt;
  // The last sentence mark; one at the very start does not count as a cut.
  std::size_t cut = buffer_.find_last_of(".!?");
  if (cut == std::string::npos || cut == 0) cut = buffer_.rfind(' ');
  if (cut == std::string::npos || cut == 0) return std::nullopt;
  std::string chunk = utf8_trim(std::string_view(buffer_).substr(0, cut + 1));
  buffer_ = trim_left(std::string_view(buffer_).substr(cut + 1));
  if (chunk.empty()) return std::nullopt;
  return chunk;
}

std::optional<std::string> TtsChunkBuffer::finish() {
  if (buffer_.empty()) return std::nullopt;
  return std::exchange(buffer_, std::string());
}

void iter_tts_chunks(TextDeltaQueue& queue, const std::function<void(std::string)>& on_chunk) {
  TtsChunkBuffer buffer;
  while (auto delta = queue.pop()) {
    if (auto chunk = buffer.feed(*delta)) on_chunk(std::move(*chunk));
  }
  if (auto last = buffer.finish()) on_chunk(std::move(*last));
}

}  // namespace ombrix::speech
