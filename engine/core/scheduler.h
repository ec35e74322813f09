#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/task.h"

namespace lb {

class Component;

// Delayed and repeating invocations of operations by name, and timed tasks. Everything runs on
// the main thread in the frame step for invocations and tasks.
class Scheduler {
 public:
  ~Scheduler();
  void invoke(Component* target, const std::string& op, double at, double interval);
  void cancel(const Component* target);
  void cancel(const Component* target, const std::string& op);
  bool isInvoking(const Component* target, const std::string& op) const;

  // Runs the task until it first waits, then keeps it until it ends.
  void addTask(Component* owner, Task task);
  void cancelTasks(const Component* owner);
  std::size_t taskCount() const { return tasks_.size(); }

  // Starts a download; `done` runs on the main thread in the frame after it finished and may
  // take what the result holds.
  using Done = std::function<void(DownloadResult&)>;
  uint64_t download(const std::string& url, const DownloadLimits& limits, Done done,
                    AfterFetch after = {});
  void downloadFinished(DownloadResult& result);

  void runDue(double now);
  void clear();

 private:
  struct Invocation {
    Component* target;
    std::string op;
    double at;
    double interval;  // < 0: once
    uint64_t seq;
    bool cancelled;
  };
  struct TaskEntry {
    Component* owner;
    Task::Handle handle;
    uint64_t seq;
  };
  void resumeTask(TaskEntry& t);
  std::vector<Invocation> invocations_;
  std::vector<TaskEntry> tasks_;
  std::unordered_map<uint64_t, Done> downloads_;
  uint64_t seq_ = 0;
};

}  // namespace lb
