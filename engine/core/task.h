#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include "engine/core/coroutine.h"

#include "engine/net/download.h"

namespace lb {

// A timed task: a coroutine that waits for seconds or for a download and resumes on the main
// thread in the frame step for invocations and tasks.
class Task {
 public:
  struct promise_type {
    enum class Wait { None, Seconds, Download };
    Wait wait = Wait::None;
    double wakeAt = 0;        // world time, for Wait::Seconds
    uint64_t downloadId = 0;  // for Wait::Download
    bool downloadDone = false;
    DownloadResult result;

    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Task() { reset(); }
  Handle release() { return std::exchange(h_, {}); }

 private:
  void reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

// co_await waitSeconds(1.5);
struct WaitSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h) const;
  void await_resume() const noexcept {}
};
inline WaitSeconds waitSeconds(double s) {
  return {s};
}

// DownloadResult r = co_await download(url); `after` runs on the download thread (see AfterFetch).
struct WaitDownload {
  std::string url;
  DownloadLimits limits;
  AfterFetch after;
  Task::Handle handle{};
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h);
  DownloadResult await_resume();
};
inline WaitDownload download(std::string url, DownloadLimits limits = {}, AfterFetch after = {}) {
  return {std::move(url), limits, std::move(after), {}};
}

}  // namespace lb
