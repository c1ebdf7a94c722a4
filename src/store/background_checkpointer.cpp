/*
 * Runs the given checkpoint callback on its own thread whenever request() raises a flag and
 * signals the condition variable; the destructor raises a stop flag, wakes the thread and joins
 * it.
 */
#include "store/background_checkpointer.hpp"

#include <utility>

namespace ombrix {

BackgroundCheckpointer::BackgroundCheckpointer(std::function<void()> checkpoint)
    : checkpoint_(std::move(checkpoint)), thread_([this] { run(); }) {}

BackgroundCheckpointer::~BackgroundCheckpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
}

void BackgroundCheckpointer::request() {
  {
    std::lock_guard lock(mutex_);
    if (requested_) return;
    requested_ = true;
  }
  wanted_.notify_one();
}

void BackgroundCheckpointer::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wanted_.wait(lock, [this] { return stopping_ || requested_; });
    // Stopping is checked first, so a request still pending at shutdown is not run.
    if (stopping_) return;
    lock.unlock();
    checkpoint_();
    lock.lock();
    // Cleared only after the checkpoint returns, so request() calls made while it ran find the
    // flag set and are dropped, not queued.
    requested_ = false;
  }
}

}  // namespace ombrix
