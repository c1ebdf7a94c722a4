#pragma once
// Cutting a stream of reply text into pieces worth synthesising one at a
// time: the first audio waits for 120 characters, and each piece ends at the
// last sentence mark it holds so that it sounds complete.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::speech {

// Text deltas from a producer (the model thread) to the speech thread;
// `close()` is the end marker. Wakes the consumer on arrival.
class TextDeltaQueue {
 public:
  void push(std::string delta);
  void close();
  // Blocks until a delta arrives; nullopt once closed and drained.
  std::optional<std::string> pop();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> items_;
  bool closed_ = false;
};

// The chunking rule without the queue: one call per delta, at most one chunk.
class TtsChunkBuffer {
 public:
  static constexpr std::size_t kMinChars = 120;
  std::optional<std::string> feed(std::string_view delta);
  // The end marker: the remaining buffer, untrimmed, when non-empty.
  std::optional<std::string> finish();
  const std::string& buffer() const { return buffer_; }

 private:
  std::string buffer_;
};

// Takes deltas from the queue until its end and hands each speakable chunk
// to `on_chunk`, in order.
void iter_tts_chunks(TextDeltaQueue& queue, const std::function<void(std::string)>& on_chunk);

}  // namespace ombrix::speech
