#pragma once
// A thread that runs WAL checkpoints when asked, so that no committing writer
// has to wait for one (see Engine::connect for why that matters).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ombrix {

class BackgroundCheckpointer {
 public:
  // `checkpoint` runs one checkpoint on the checkpointer's thread; it must not throw.
  explicit BackgroundCheckpointer(std::function<void()> checkpoint);
  // Lets a running checkpoint finish, then stops the thread.
  ~BackgroundCheckpointer();
  BackgroundCheckpointer(const BackgroundCheckpointer&) = delete;
  BackgroundCheckpointer& operator=(const BackgroundCheckpointer&) = delete;

  // Asks for a checkpoint. Requests made while one is pending or running are
  // merged into it: the commit after it asks again if the WAL is still long.
  void request();

 private:
  void run();

  std::function<void()> checkpoint_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  bool requested_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last, so it starts once everything above exists
};

}  // namespace ombrix
