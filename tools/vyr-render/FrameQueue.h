// The hand-over between vyr-render's threads: a small bounded queue whose
// waits also end when the render is stopped (a failure on another thread, or
// Ctrl-C), so that no thread sleeps forever on a partner that has given up.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace vyrrender {

// What every thread of one render checks: the first failure, and whether to
// stop. A signal handler may only set a flag, so the queues poll `interrupt`.
class RenderControl {
 public:
  explicit RenderControl(const volatile std::sig_atomic_t* interrupt = nullptr) : interrupt_(interrupt) {}
  // Keeps the first message; every later failure is a consequence of it.
  void fail(const std::string& message) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (error_.empty()) error_ = message;
    }
    stop_ = true;
  }
  bool stopped() const { return stop_ || interrupted(); }
  bool interrupted() const { return interrupt_ != nullptr && *interrupt_ != 0; }
  std::string error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  const volatile std::sig_atomic_t* interrupt_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string error_;
};

template <typename T>
class FrameQueue {
 public:
  FrameQueue(size_t capacity, const RenderControl& control) : capacity_(capacity), control_(control) {}

  // Waits while full. False once the render stopped or the queue was closed.
  bool push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (items_.size() >= capacity_ && !closed_) {
      if (control_.stopped()) return false;
      changed_.wait_for(lock, kPoll);
    }
    if (closed_ || control_.stopped()) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }

  // Waits while empty. False at the end (closed and drained) or once the
  // render stopped.
  bool pop(T* item) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (items_.empty() && !closed_) {
      if (control_.stopped()) return false;
      changed_.wait_for(lock, kPoll);
    }
    if (items_.empty() || control_.stopped()) return false;
    *item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return true;
  }

  // Takes an item only if one is there.
  bool tryPop(T* item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return false;
    *item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return true;
  }

  // No more items will come; pop() drains what is queued, then ends.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr std::chrono::milliseconds kPoll{50};
  const size_t capacity_;
  const RenderControl& control_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vyrrender
