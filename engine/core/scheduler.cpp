/*
 * Holds named invocations, suspended coroutines and download callbacks, and advances them as game
 * time passes. runDue first calls the invocations that are due, then resumes the tasks whose wait
 * is over. A task records what it waits for in its promise; when an awaited download finishes, its
 * callback only stores the result and sets a flag, and a later runDue resumes the task. Cancelled
 * invocations and tasks are marked or blanked in place, and runDue erases them at its end.
 */
#include "engine/core/scheduler.h"

#include <algorithm>

#include "engine/core/component.h"
#include "engine/core/world.h"
#include "engine/net/download.h"

namespace lb {

namespace {
constexpr double kTimeSlack = 1e-6;  // frame times add up in binary: 30 x 1/30 s is 1 s
}

Scheduler::~Scheduler() {
  clear();
}

void Scheduler::clear() {
  for (auto& t : tasks_)
    if (t.handle) t.handle.destroy();
  tasks_.clear();
  invocations_.clear();
  downloads_.clear();
}

void Scheduler::invoke(Component* target, const std::string& op, double at, double interval) {
  invocations_.push_back({target, op, at, interval, ++seq_, false});
}

void Scheduler::cancel(const Component* target) {
  for (auto& i : invocations_)
    if (i.target == target) i.cancelled = true;
}

void Scheduler::cancel(const Component* target, const std::string& op) {
  for (auto& i : invocations_)
    if (i.target == target && i.op == op) i.cancelled = true;
}

bool Scheduler::isInvoking(const Component* target, const std::string& op) const {
  // An empty op matches whatever operation is pending on the target.
  return std::any_of(invocations_.begin(), invocations_.end(), [&](const Invocation& i) {
    return !i.cancelled && i.target == target && (op.empty() || i.op == op);
  });
}

void Scheduler::addTask(Component* owner, Task task) {
  // From here the scheduler owns the coroutine frame and has to destroy it.
  Task::Handle h = task.release();
  if (!h) return;
  tasks_.push_back({owner, h, ++seq_});
  // Resumed through a copy: the task may start others, which grows tasks_ while it runs.
  const std::size_t at = tasks_.size() - 1;
  TaskEntry entry = tasks_[at];
  resumeTask(entry);
  tasks_[at].handle = entry.handle;
}

void Scheduler::resumeTask(TaskEntry& t) {
  auto& p = t.handle.promise();
  // Cleared before resuming so that an old wait cannot count as ready again; the next await sets a
  // new one.
  p.wait = Task::promise_type::Wait::None;
  t.handle.resume();
  if (t.handle.done()) {
    t.handle.destroy();
    t.handle = {};
  }
}

void Scheduler::cancelTasks(const Component* owner) {
  for (auto& t : tasks_) {
    if (t.owner == owner && t.handle) {
      const auto& p = t.handle.promise();
      // The stored callback holds this coroutine's handle, so it must go before the frame is
      // destroyed.
      if (p.wait == Task::promise_type::Wait::Download) downloads_.erase(p.downloadId);
      t.handle.destroy();
      t.handle = {};
    }
  }
}

uint64_t Scheduler::download(const std::string& url, const DownloadLimits& limits, Done done,
                             AfterFetch after) {
  const uint64_t id = World::current().downloader().start(url, limits, std::move(after));
  downloads_[id] = std::move(done);
  return id;
}

void Scheduler::downloadFinished(DownloadResult& result) {
  auto it = downloads_.find(result.id);
  // A download whose task was cancelled has no entry left, and its result is ignored.
  if (it == downloads_.end()) return;
  auto done = std::move(it->second);
  // Removed before the call, because done may start another download and change the map.
  downloads_.erase(it);
  if (done) done(result);
}

void Scheduler::runDue(double now) {
  // Invocations that were due before this step began, earliest first.
  const uint64_t limit = seq_;
  // Pairs sort by time, then by seq, so invocations due at the same time run in the order they
  // were made.
  std::vector<std::pair<double, uint64_t>> due;
  for (const auto& inv : invocations_)
    if (!inv.cancelled && inv.seq <= limit && inv.at <= now + kTimeSlack)
      due.emplace_back(inv.at, inv.seq);
  std::sort(due.begin(), due.end());
  for (const auto& [at, seq] : due) {
    // Looked up again: an earlier call in this step may have cancelled it or added others.
    auto it = std::find_if(invocations_.begin(), invocations_.end(),
                           [seq = seq](const Invocation& i) { return i.seq == seq; });
    if (it == invocations_.end() || it->cancelled) continue;
    if (it->interval >= 0) {
      const double step = std::max(it->interval, 1e-4);
      it->at += step;
      // Missed repeats are dropped, not caught up. With at = 1, interval 0.5 and now = 3, the step
      // gives 1.5, which is still due, so the next call is set to 3.5.
      if (it->at <= now + kTimeSlack) it->at = now + step;
    } else {
      // Marked before the call, so the operation no longer sees itself as pending and may invoke
      // itself again.
      it->cancelled = true;
    }
    Component* c = it->target;
    // Copied because the operation may add invocations, which can move the vector's storage and
    // leave the iterator dangling.
    const std::string op = it->op;
    if (!c || c->object().destroyed()) continue;
    if (!c->callOp(op)) {
      World::current().error("invoke: " + c->classInfo().name + " has no operation '" + op + "'");
    }
  }
  std::erase_if(invocations_, [](const Invocation& i) { return i.cancelled; });

  // Tasks that are due, in the order they were started.
  const std::size_t count = tasks_.size();
  // The count is taken beforehand, so tasks started by a resumed task are first checked in the
  // next runDue.
  for (std::size_t i = 0; i < count && i < tasks_.size(); ++i) {
    if (!tasks_[i].handle) continue;
    // Like invocations, a task of an object destroyed in this frame does not run again.
    const Component* owner = tasks_[i].owner;
    if (owner && owner->object().destroyed()) continue;
    auto& p = tasks_[i].handle.promise();
    const bool ready =
        (p.wait == Task::promise_type::Wait::Seconds && p.wakeAt <= now + kTimeSlack) ||
        (p.wait == Task::promise_type::Wait::Download && p.downloadDone);
    if (ready) {
      TaskEntry entry = tasks_[i];
      resumeTask(entry);
      tasks_[i].handle = entry.handle;
    }
  }
  std::erase_if(tasks_, [](const TaskEntry& t) { return !t.handle; });
}

void WaitSeconds::await_suspend(Task::Handle h) const {
  auto& p = h.promise();
  p.wait = Task::promise_type::Wait::Seconds;
  p.wakeAt = World::current().time() + seconds;
}

void WaitDownload::await_suspend(Task::Handle h) {
  // Kept so that await_resume can reach the promise holding the result.
  handle = h;
  auto& p = h.promise();
  p.wait = Task::promise_type::Wait::Download;
  p.downloadDone = false;
  p.downloadId = World::current().scheduler().download(
      url, limits,
      [h](DownloadResult& r) {
        h.promise().result = std::move(r);
        h.promise().downloadDone = true;
      },
      std::move(after));
}

DownloadResult WaitDownload::await_resume() {
  auto& p = handle.promise();
  p.downloadDone = false;
  return std::move(p.result);
}

}  // namespace lb
