/*
 * Plays whole runs of the game without a person, as many as asked for, and tallies how they end.
 * simulate cuts the runs into batches; runBatch plays a batch either in this process or in forked
 * workers, which send each RunResult back as a line of JSON. playRun does a single run: it boots a
 * game, presses through the menu, then lets a policy look and act frame by frame until the menu
 * returns or the frame limit is reached. Each result goes into the Report and into Learning, whose
 * counts guide the policies of the next batch. Results are taken in request order, so the number
 * of workers does not change what is learned.
 */
#include "app/app_lib/simulate.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "app/app_lib/game_app.h"
#include "engine/core/clock.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/ui/ui.h"
#include "game/menu/ui_start.h"
#include "game/startup/game.h"
#include "game/world/timer_manager.h"

namespace lb::sim {

namespace {

// Matched against the start of a log line in playRun; what follows it, up to a semicolon, is taken
// as the panel's name.
const std::string kDeadEnd = "the story cannot go on to ";
const std::string kStoryKey = "isCanStory";

// storyKey(3) gives "isCanStory3". noteKey looks for the same prefix, so both must go on using
// kStoryKey.
std::string storyKey(int n) {
  return kStoryKey + std::to_string(n);
}

// Sees the panels come and go and passes every event on to a recording.
class RunSink : public TraceSink {
 public:
  // Neither pointer is owned. The forward sink may be null, which means the run is not recorded;
  // the result must outlive the sink.
  RunSink(TraceSink* forward, RunResult* result) : forward_(forward), result_(result) {}
  void write(const Json& e) override {
    // Forwarded before anything is examined, so a recording also gets the events this sink has no
    // use for.
    if (forward_) forward_->write(e);
    const auto ev = e.find("ev");
    if (ev == e.end()) return;
    if (*ev == "panel") {
      if (e.value("op", "") == "create") {
        result_->panels.push_back(e.value("name", ""));
        // The menu is also created during boot. Only a UIStart that appears after started is set
        // means that the story has come back to it.
        if (started && result_->panels.back() == "UIStart") menuBack = true;
      }
    } else if (*ev == "pref" && watchPrefs) {
      if (e.value("op", "") == "set" && e.contains("value") && e["value"].is_number_integer())
        noteKey(e.value("key", ""), e["value"].get<int>());
    }
  }
  // A run needs the panels (and the store's changes when it reads them from the trace); the rest
  // only when it is recorded.
  bool wants(std::string_view ev) const override {
    return forward_ || ev == "panel" || (watchPrefs && ev == "pref");
  }
  // Notes a story key the first time it is set to 1 and ignores repeats. The list therefore stays
  // in the order of first reaching, and playRun takes its last entry as the ending.
  void noteKey(const std::string& key, int value) {
    if (value == 1 && key.compare(0, kStoryKey.size(), kStoryKey) == 0 &&
        std::find(result_->keys.begin(), result_->keys.end(), key) == result_->keys.end())
      result_->keys.push_back(key);
  }
  // Set by playRun just before it presses the start button; until then a new menu panel does not
  // count as a return.
  bool started = false;
  bool menuBack = false;
  // Turned on after boot, and only when there is a trace; otherwise playRun feeds noteKey from a
  // store observer.
  bool watchPrefs = false;

 private:
  TraceSink* forward_;
  RunResult* result_;
};

// Writes the run as a scenario script: the same frames, touches and clicks.
class ScriptWriter {
 public:
  explicit ScriptWriter(std::ostream* out) : out_(out) {}
  // Frames are only counted here and written as one line later, so a long wait costs the script a
  // single command.
  void frame() { ++pending_; }
  // The waiting frames go out first, which keeps the order of play: 12 frames and then a press
  // become "frames 12" followed by "press".
  void line(const std::string& text) {
    if (!out_) return;
    flush();
    *out_ << text << "\n";
  }
  // Also needed once at the end of a run, as the frames after the last command would otherwise be
  // missing from the script.
  void flush() {
    if (out_ && pending_ > 0) *out_ << "frames " << pending_ << "\n";
    pending_ = 0;
  }

 private:
  std::ostream* out_;
  int64_t pending_ = 0;
};

// Drives the world and keeps the script in step with it. Frames run through frame() are counted
// for the script; the frames inside click() are covered by its click line.
class Player {
 public:
  Player(GameApp& app, ScriptWriter& script) : app_(app), script_(script) {}
  World& world() { return app_.world(); }
  void frame() {
    world().runFrame();
    script_.frame();
  }
  // A person's tap on a control: down and up over its centre.
  bool click(Object* o) {
    // A missing, inactive or buttonless object is refused before anything is written or run, so a
    // failed click leaves no mark in the script.
    if (!o || !o->activeInHierarchy() || !o->get<Button>()) return false;
    script_.line("click " + o->path());
    World& w = world();
    const Vec2 at = centreOf(*o);
    const float keepX = w.input().x, keepY = w.input().y;
    w.input().x = at.x;
    w.input().y = at.y;
    w.input().pushTouch(true);
    w.input().pushTouch(false);
    // These two frames go to the world directly and not through frame(). Counting them would make
    // the script hold them twice, once in the click and once as frames.
    world().runFrame();
    world().runFrame();
    // The pointer goes back to where it was, so a click does not move the place of later touches.
    w.input().x = keepX;
    w.input().y = keepY;
    return true;
  }
  bool clickPath(const std::string& path) { return click(world().find(path)); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

 private:
  GameApp& app_;
  ScriptWriter& script_;
};

// Every run of a process reads the same templates and animations; they are parsed once.
std::shared_ptr<ResourceCache> cacheFor(const std::filesystem::path& dir) {
  // Keyed by the path as it is spelled, and kept until the process ends. Forked workers inherit
  // whatever has been loaded by then. There is no lock, so calls must not overlap.
  static std::map<std::filesystem::path, std::shared_ptr<ResourceCache>> caches;
  auto& c = caches[dir];
  if (!c) c = std::make_shared<ResourceCache>(dir);
  return c;
}

// Used both for the run's options and for the reading ahead in runBatch, so that both arrive at
// the same cache entry.
std::filesystem::path resourcesOf(const Setup& setup) {
  return setup.resourceDir.empty() ? defaultResourceDir() : setup.resourceDir;
}

// One SplitMix64 step. The unsigned arithmetic wraps on purpose, and neighbouring inputs come out
// far apart, so consecutive run numbers do not give similar seeds.
uint64_t mix(uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

// Depends only on the two arguments, not on batches or workers. Seed 2 with index 5 mixes 2000011,
// and the remainder keeps the result below 1000000000; two indexes can therefore, rarely, share a
// seed.
uint64_t runSeed(uint64_t seed, uint64_t index) {
  // Small, readable seeds that a person can type to replay a run.
  return mix(seed * 1000003ull + index) % 1000000000ull;
}

// Plays one run to its end and returns what happened. A policy that cannot be made gives a result
// marked crashed; a menu that cannot be pressed or a run past maxFrames gives one marked stuck.
// The error text is optional and may be null.
RunResult playRun(const RunRequest& request, const Setup& setup, const Recording* recording,
                  std::string* error) {
  RunResult r;
  r.seed = request.seed;
  std::string err;
  auto policy =
      autoplay::makePolicy(request.policy, request.seed, request.counts, request.plan, &err);
  if (!policy) {
    if (error) *error = err;
    r.crashed = true;
    return r;
  }
  r.hero = policy->hero();

  AppOptions options;
  // A fixed seed and a fixed starting time, instead of the machine's clock, let a run be repeated.
  options.world.deterministic = true;
  options.world.seed = request.seed;
  options.world.clockStartMicros = LocalClock::fromCivil(2026, 1, 1, 12, 0, 0);
  options.world.resourceDir = resourcesOf(setup);
  options.world.artDir = options.world.resourceDir / "art";
  options.world.cache = cacheFor(options.world.resourceDir);
  // Declared after the result it writes to and before the app that uses it, so it is destroyed
  // after the app and before the result.
  RunSink sink(recording ? recording->trace : nullptr, &r);
  // Gives the first panel created something to be a transition from when Report::add pairs up
  // neighbours.
  r.panels.push_back("UIStart");
  GameApp app(options, &sink);
  // Installed before boot so that lines logged while the world comes up are seen too.
  app.onWorldCreated = [&r](World& w) {
    w.setLogEcho([&r](const std::string& line) {
      if (line.compare(0, kDeadEnd.size(), kDeadEnd) == 0) {
        std::string panel = line.substr(kDeadEnd.size());
        // A line ending in "to UIFoo; more text" leaves "UIFoo"; without a semicolon the whole
        // rest of the line is kept.
        if (const auto semi = panel.find(';'); semi != std::string::npos) panel.resize(semi);
        // The panel created last is taken as the one the story was stuck on.
        r.deadEnds.push_back({r.panels.empty() ? std::string() : r.panels.back(), panel});
      }
      const std::string_view cut = kMeetingCutShort;
      if (line.compare(0, cut.size(), cut) == 0)
        r.meetingsCutShort.push_back(line.substr(cut.size()));
    });
  };
  std::ostream* scriptOut = recording ? recording->script : nullptr;
  if (scriptOut) {
    *scriptOut << "# A run of `lookback simulate` with the " << request.policy << " policy"
               << (request.plan.empty() ? "" : " (plan " + request.plan + ")") << ", seed "
               << request.seed << ".\nseed " << request.seed << "\n";
  }
  ScriptWriter script(scriptOut);
  app.boot();
  // Exactly one source of story keys is used, and either way it starts after boot, so values
  // written while booting are not taken for progress in this run.
  if (recording && recording->trace) {
    // The trace carries the store's changes; the run reads its story keys from there.
    sink.watchPrefs = true;
  } else {
    // Without a trace the keys are read from the store as they are written.
    app.world().prefs().setObserver(
        [&sink](PrefStore::Op op, const std::string& key, const PrefStore::Value* v) {
          if (op != PrefStore::Op::Set || !v) return;
          if (const auto* i = std::get_if<int32_t>(v)) sink.noteKey(key, *i);
        });
  }
  Player player(app, script);
  World& w = app.world();

  // The menu comes up as after an install.
  auto menuReady = [&] {
    // Finding the panel is not enough: its UIStart must have started before its buttons are
    // pressed. The wait gives up once the world has counted 300 frames.
    Object* menu = w.find("/Canvas/UIStart");
    auto* start = menu ? menu->get<UIStart>() : nullptr;
    return start && start->started();
  };
  while (!menuReady() && w.frameCount() < 300) player.frame();
  const std::string m = "/Canvas/UIStart/Center/";
  bool ok = menuReady();
  // The chooser begins at hero 1, so that hero needs no presses. Hero 3 takes two presses of the
  // right arrow, then confirm and close. The first press that fails turns ok false and skips the
  // remaining ones.
  if (ok && r.hero != 1) {
    ok = player.clickPath(m + "HeroBtn");
    player.frames(10);
    for (int i = 1; ok && i < r.hero; ++i) ok = player.clickPath(m + "HeroChoice/ArrowRight");
    ok = ok && player.clickPath(m + "HeroChoice/Confirm") &&
         player.clickPath(m + "HeroChoice/Close");
    player.frames(10);
  }
  // Must come before the press on the start button, because click() runs frames itself and panel
  // events can already arrive during them.
  sink.started = true;
  ok = ok && player.clickPath(m + "StartBtn");
  if (!ok) {
    if (error) *error = "the menu's controls could not be pressed";
    r.stuck = true;
  }

  bool down = false;
  autoplay::Looker looker;
  while (ok && !sink.menuBack) {
    // The count is the world's own, so the frames spent in the menu use up part of maxFrames.
    if (w.frameCount() >= request.maxFrames) {
      r.stuck = true;
      break;
    }
    const autoplay::Screen& screen = looker.look(w);
    // The policy is told whether the touch is held, since that is known only here; down changes
    // together with each press and release.
    const autoplay::Action a = policy->act(screen, down);
    switch (a.kind) {
      case autoplay::Action::Kind::Down:
        // The touch is pushed before the frame at the bottom of the loop, and the script line is
        // written before that frame is counted, so a replay presses at the same point.
        w.input().pushTouch(true);
        script.line("press");
        down = true;
        break;
      case autoplay::Action::Kind::Up:
        w.input().pushTouch(false);
        script.line("release");
        down = false;
        break;
      case autoplay::Action::Kind::Click:
        player.click(a.target);
        // The click has already run its own frames; falling through would add one more.
        continue;
      case autoplay::Action::Kind::None:
        break;
    }
    player.frame();
  }
  script.flush();
  // The frame count and the hearts are read from the world, so this comes before app.close().
  r.frames = w.frameCount();
  r.livesSpent = kFirstLives - w.prefs().getInt("HeartNum");
  // The last new story key names the ending; a run that reached none has an empty ending, which
  // the report counts as "no key".
  r.ending = r.keys.empty() ? std::string() : r.keys.back();
  r.choices = policy->choices();
  // An explore policy is also given the counts learned so far, so the seed alone does not describe
  // the run. The plan text records the hero and the choices for a replay.
  if (request.policy == "explore") r.plan = autoplay::planText(r.hero, r.choices);
  app.close();
  return r;
}

// This is also the format in which a worker sends its result to the parent, so a field added here
// must be read in fromJson or it is lost whenever several workers play.
Json RunResult::toJson() const {
  Json choiceList = Json::array();
  for (const auto& c : choices) choiceList.push_back(Json::array({c.screen, c.choice}));
  Json ends = Json::array();
  for (const auto& [from, to] : deadEnds) ends.push_back(Json::array({from, to}));
  return Json{{"seed", seed},
              {"ending", ending},
              {"keys", keys},
              {"stuck", stuck},
              {"crashed", crashed},
              {"frames", frames},
              {"livesSpent", livesSpent},
              {"hero", hero},
              {"plan", plan},
              {"panels", panels},
              {"deadEnds", deadEnds},
              {"meetingsCutShort", meetingsCutShort},
              {"choices", choiceList}};
}

// A missing field or a wrong type throws. runBatch catches that and leaves the run without a
// result.
RunResult RunResult::fromJson(const Json& j) {
  RunResult r;
  r.seed = j.at("seed").get<uint64_t>();
  r.ending = j.at("ending").get<std::string>();
  r.keys = j.at("keys").get<std::vector<std::string>>();
  r.stuck = j.at("stuck").get<bool>();
  r.crashed = j.at("crashed").get<bool>();
  r.frames = j.at("frames").get<int64_t>();
  r.livesSpent = j.at("livesSpent").get<int>();
  r.hero = j.at("hero").get<int>();
  r.plan = j.at("plan").get<std::string>();
  r.panels = j.at("panels").get<std::vector<std::string>>();
  for (const auto& d : j.at("deadEnds"))
    r.deadEnds.push_back({d.at(0).get<std::string>(), d.at(1).get<std::string>()});
  r.meetingsCutShort = j.at("meetingsCutShort").get<std::vector<std::string>>();
  for (const auto& c : j.at("choices"))
    r.choices.push_back({c.at(0).get<std::string>(), c.at(1).get<std::string>()});
  return r;
}

namespace {

// A pipe may accept only part of the text, so the rest is offered again until all is written. An
// interrupted call is repeated; other errors return false.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class Progress {
 public:
  Progress(std::ostream* out, int total) : out_(out), total_(total) {}
  void step() {
    ++done_;
    if (!out_) return;
    const int width = 40;
    // Integer division rounds down: 16 of 64 runs fill 10 of the 40 places. A total of zero shows
    // a full bar.
    const int filled = total_ > 0 ? done_ * width / total_ : width;
    // Redraws only when the bar grows or the last run is done, which keeps the output small for
    // long simulations. Starting shown_ at -1 lets the first step through.
    if (filled == shown_ && done_ != total_) return;
    shown_ = filled;
    *out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
          << std::string(static_cast<std::size_t>(width - filled), '.') << "] " << done_ << "/"
          << total_ << " runs" << std::flush;
  }
  void finish() {
    if (out_ && done_ > 0) *out_ << "\n" << std::flush;
  }
  void retotal(int total) { total_ = total; }

 private:
  std::ostream* out_;
  int total_;
  int done_ = 0;
  int shown_ = -1;
};

// Plays the runs of one batch, over `jobs` worker processes when there are several: the game
// keeps its run state in static flags, so runs in one process must come one after another.
std::vector<RunResult> runBatch(const std::vector<RunRequest>& requests, int jobs,
                                const Setup& setup, Progress& progress) {
  // One slot for each request, so results keep the order of the requests whichever worker finishes
  // first.
  std::vector<RunResult> out(requests.size());
  const int workers = std::min<int>(jobs, static_cast<int>(requests.size()));
  if (workers <= 1) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      out[i] = playRun(requests[i], setup);
      progress.step();
    }
    return out;
  }
  // The workers start from this process's memory: what is read here once is not read again by
  // every worker of every batch.
  static bool readOnce = false;
  // This has to happen before the fork: what a worker loads for itself is lost with it when it
  // exits.
  if (!readOnce) {
    readOnce = true;
    lookback::registerGameClasses();
    cacheFor(resourcesOf(setup))->readAll();
  }
  // Text still in the buffers would be copied into every child and could be printed more than
  // once.
  std::cout.flush();
  std::cerr.flush();
  // A pid or fd of -1 means there is no process or no open pipe. The buffer holds a line that has
  // arrived only in part.
  struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string buffer;
  };
  std::vector<Worker> pool(static_cast<std::size_t>(workers));
  for (int k = 0; k < workers; ++k) {
    int fds[2];
    // Without a pipe or a process this worker's share is not played, and those runs are marked
    // crashed at the end.
    if (pipe(fds) != 0) continue;
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[0]);
      // Runs are dealt out in strides: with 3 workers and 8 runs, worker 1 plays runs 1, 4 and 7.
      // No talk between the workers is needed.
      for (std::size_t i = static_cast<std::size_t>(k); i < requests.size();
           i += static_cast<std::size_t>(workers)) {
        // The index tells the parent which slot the result belongs to. JSON escapes line breaks
        // inside strings, so the newline marks the end of a result.
        Json line{{"index", i}, {"run", playRun(requests[i], setup).toJson()}};
        if (!writeAll(fds[1], line.dump() + "\n")) _exit(3);
      }
      ::close(fds[1]);
      // Leaves without the parent's exit handlers and static destructors, which must not run a
      // second time in a copy of the process.
      _exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its write end by now, before the next fork can copy it. Any copy left
    // open would keep the read from reaching end of file when the worker exits.
    if (pid < 0) {
      ::close(fds[0]);
      continue;
    }
    pool[static_cast<std::size_t>(k)] = {pid, fds[0], {}};
  }
  std::vector<bool> have(requests.size(), false);
  // The list is built anew each time round, as finished workers drop out; the loop ends when no
  // pipe is open.
  for (;;) {
    std::vector<pollfd> fds;
    for (const auto& wk : pool)
      if (wk.fd >= 0) fds.push_back({wk.fd, POLLIN, 0});
    if (fds.empty()) break;
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (auto& wk : pool) {
      if (wk.fd < 0) continue;
      const auto it =
          std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == wk.fd; });
      // A worker that has exited may show up only as a hang-up, so that is read as well: the read
      // then returns 0 and the pipe is closed.
      if (it == fds.end() || !(it->revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[65536];
      const ssize_t n = ::read(wk.fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(wk.fd);
        wk.fd = -1;
        continue;
      }
      wk.buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t nl;
      // One read can bring several lines or only a piece of one. Complete lines are taken off the
      // front and the remainder waits for the next read.
      while ((nl = wk.buffer.find('\n')) != std::string::npos) {
        const std::string text = wk.buffer.substr(0, nl);
        wk.buffer.erase(0, nl + 1);
        try {
          const Json j = Json::parse(text);
          const std::size_t i = j.at("index").get<std::size_t>();
          // An index out of range or seen before is ignored, so progress steps once for each run.
          if (i < out.size() && !have[i]) {
            out[i] = RunResult::fromJson(j.at("run"));
            have[i] = true;
            progress.step();
          }
        } catch (const std::exception&) {
          // A worker that died mid-line: the run counts as crashed below.
        }
      }
    }
  }
  // Reaps the children so that none stay behind as zombies. Their exit status is not used; whether
  // a result arrived decides how a run counts.
  for (const auto& wk : pool) {
    if (wk.pid > 0) {
      int status = 0;
      while (waitpid(wk.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // Whatever did not arrive counts as crashed. The seed is filled in so that the report can still
  // name the run.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (have[i]) continue;
    out[i].seed = requests[i].seed;
    out[i].crashed = true;
    progress.step();
  }
  return out;
}

// Learning takes effect only between batches: all 64 runs of a batch see the same counts, whether
// they are played one by one or side by side.
constexpr int kBatch = 64;

// What the runs so far say of each choice: how often it was taken and how rare the endings
// (or the runs without a key) were that followed it. Kept as counts per screen, choice and
// ending, which stay as small as the story however many runs are added.
class Learning {
 public:
  // A choice made twice in one run counts twice, while the run's ending counts once.
  void add(const RunResult& r) {
    ++reached_[r.ending];
    for (const auto& c : r.choices) ++taken_[c.screen][c.choice][r.ending];
  }
  autoplay::ExploreCounts counts() const {
    autoplay::ExploreCounts counts;
    for (const auto& [screen, choices] : taken_) {
      for (const auto& [choice, endings] : choices) {
        auto& st = counts.stats[screen][choice];
        for (const auto& [ending, n] : endings) {
          st.taken += n;
          // Each taking is worth one over the number of runs with that ending. A choice taken
          // twice on the way to an ending reached 4 times adds 2 to taken and 0.5 to rarity, so
          // rare endings weigh more. The lookup cannot fail, because add() counts the ending
          // first.
          st.rarity += n * (1.0 / reached_.at(ending));
        }
      }
    }
    return counts;
  }

 private:
  std::map<std::string, int> reached_;
  std::map<std::string, std::map<std::string, std::map<std::string, int>>> taken_;
};

}  // namespace

// Returns false only for an unknown policy, and then leaves the report untouched. Both report and
// error must point to something. Stuck or crashed runs do not make it fail; they are entries in
// the report.
bool simulate(const Options& options, Report* report, std::string* error) {
  if (!autoplay::knownPolicy(options.policy)) {
    std::string why;
    // Called only for its message; the policy it returns is dropped.
    autoplay::makePolicy(options.policy, 1, nullptr, "", &why);
    *error = why;
    return false;
  }
  // hardware_concurrency may answer 0 when it does not know, hence the minimum of one.
  const int jobs =
      options.jobs > 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  *report = Report{};
  report->policy = options.policy;
  report->seed = options.seed;
  const int total = options.untilAllEndings ? options.maxRuns : options.runs;
  Progress progress(options.progress, total);
  autoplay::ExploreCounts counts;
  Learning learning;
  std::set<std::string> seen;
  // The last batch takes what is left: 150 runs are played as 64, 64 and 22.
  for (int start = 0; start < total; start += kBatch) {
    const int n = std::min(kBatch, total - start);
    std::vector<RunRequest> requests(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      RunRequest& r = requests[static_cast<std::size_t>(i)];
      // Seeded by the number over the whole simulation, not within the batch, so that batches do
      // not repeat each other's seeds.
      r.seed = runSeed(options.seed, static_cast<uint64_t>(start + i));
      r.policy = options.policy;
      r.maxFrames = options.maxFrames;
      // All requests share this one object, which is replaced only after runBatch has returned.
      r.counts = &counts;
    }
    const std::vector<RunResult> batch = runBatch(requests, jobs, options.setup, progress);
    bool done = false;
    for (const auto& r : batch) {
      // Every key a run reached counts towards the full set, not just the one that became its
      // ending.
      for (const auto& k : r.keys) seen.insert(k);
      if (options.onRun) options.onRun(r);
      report->add(r);
      learning.add(r);
      if (options.untilAllEndings && static_cast<int>(seen.size()) >= kStoryCount) {
        // Read after the run was added, so it includes that run. If the 70th run completes the set
        // the answer is 70, and the rest of its batch is left out of the report although it was
        // played.
        report->allEndingsAfter = static_cast<int>(report->runCount());
        done = true;
        break;
      }
    }
    if (done) break;
    counts = learning.counts();
  }
  progress.finish();
  report->missing.clear();
  for (int k = 1; k <= kStoryCount; ++k)
    if (!seen.count(storyKey(k))) report->missing.push_back(storyKey(k));
  return true;
}

void Report::add(const RunResult& r) {
  ++runs_;
  frames_ += r.frames;
  lives_ += r.livesSpent;
  if (r.ending.empty())
    ++noKey_;
  else
    ++endings_[r.ending];
  // The first of the longest runs is the one named.
  if (r.frames > longest_) {
    longest_ = r.frames;
    longestSeed_ = r.seed;
  }
  if (r.stuck) stuck_.push_back(r.seed);
  if (r.crashed) crashed_.push_back(r.seed);
  if (r.stuck || r.crashed) {
    // Only the first kStuckShown runs are kept with their plans for the printed text; the seed
    // lists above and the count below cover all of them.
    if (stuckShown_.size() < kStuckShown) stuckShown_.push_back({r.seed, r.crashed, r.plan});
    ++stuckOrCrashed_;
  }
  // Counts each neighbouring pair: panels A, B, C add A to B and B to C. A list with fewer than
  // two panels adds nothing.
  for (std::size_t i = 1; i < r.panels.size(); ++i) ++transitions_[r.panels[i - 1]][r.panels[i]];
  for (const auto& [from, to] : r.deadEnds) ++deadEnds_[from][to];
  if (!r.meetingsCutShort.empty()) {
    meetingsCut_ += static_cast<int>(r.meetingsCutShort.size());
    // Seeds are kept for the first few such runs only, while cutShortRuns_ counts on, so writeText
    // can tell that some are not listed.
    if (cutShortSeeds_.size() < kStuckShown) cutShortSeeds_.push_back(r.seed);
    ++cutShortRuns_;
  }
}

std::map<std::string, int> Report::endingCounts() const {
  std::map<std::string, int> c = endings_;
  // emplace leaves a count that is already there alone and adds zero for the others, so lookups by
  // story key in toJson and writeText do not fail.
  for (int k = 1; k <= kStoryCount; ++k) c.emplace(storyKey(k), 0);
  return c;
}

namespace {

// Story keys in their numeric order (isCanStory2 before isCanStory10).
std::vector<std::string> keysInOrder() {
  std::vector<std::string> k;
  for (int n = 1; n <= kStoryCount; ++n) k.push_back(storyKey(n));
  return k;
}

// Game time at 30 frames a second: 900 frames are 30 seconds.
double seconds(int64_t frames) {
  return static_cast<double>(frames) / 30.0;
}

}  // namespace

Json Report::toJson() const {
  Json j;
  j["policy"] = policy;
  j["seed"] = seed;
  j["runs"] = runs_;
  j["gameSeconds"] = seconds(totalFrames());
  Json endings = Json::object();
  const auto counts = endingCounts();
  for (const auto& k : keysInOrder()) endings[k] = counts.at(k);
  j["endings"] = endings;
  j["noKey"] = noKeyCount();
  j["stuck"] = stuck_;
  j["crashed"] = crashed_;
  // With no runs the mean is 0 rather than a division by zero.
  j["meanRunSeconds"] = runs_ == 0 ? 0.0 : seconds(totalFrames()) / static_cast<double>(runs_);
  j["longestRunSeconds"] = seconds(longest_);
  j["longestRunSeed"] = longestSeed_;
  j["livesSpent"] = lives_;
  Json trans = Json::object();
  for (const auto& [from, tos] : transitions()) {
    Json t = Json::object();
    for (const auto& [to, n] : tos) t[to] = n;
    trans[from] = t;
  }
  j["transitions"] = trans;
  Json de = Json::object();
  for (const auto& [from, tos] : deadEnds()) {
    Json t = Json::object();
    for (const auto& [to, n] : tos) t[to] = n;
    de[from] = t;
  }
  j["deadEnds"] = de;
  j["meetingsCutShort"] = meetingsCut_;
  // Present only when the simulation stopped because the set was complete, so a reader must expect
  // the key to be absent.
  if (allEndingsAfter) j["allEndingsAfter"] = *allEndingsAfter;
  j["missing"] = missing;
  return j;
}

void Report::writeText(std::ostream& out) const {
  // The times are taken from the JSON form, so the text and the JSON cannot disagree about them.
  const Json j = toJson();
  const auto n = static_cast<std::size_t>(runs_);
  char line[256];
  std::snprintf(line, sizeof line, "%zu runs of the %s policy (seed %llu), %.1f game minutes\n", n,
                policy.c_str(), static_cast<unsigned long long>(seed),
                j["gameSeconds"].get<double>() / 60.0);
  out << line << "endings:\n";
  // A share of all runs in percent: 16 of 64 gives 25.0, and no runs give 0.
  auto share = [&](int count) { return n ? 100.0 * count / static_cast<double>(n) : 0.0; };
  const auto counts = endingCounts();
  for (const auto& k : keysInOrder()) {
    std::snprintf(line, sizeof line, "  %-13s %-8s %6d  %5.1f %%\n", k.c_str(),
                  k == "isCanStory1" ? "(caught)" : "", counts.at(k), share(counts.at(k)));
    out << line;
  }
  // The width of 22 equals the two columns above, 13 and 8 with the space between them, so the
  // numbers line up.
  std::snprintf(line, sizeof line, "  %-22s %6d  %5.1f %%\n", "no key", noKeyCount(),
                share(noKeyCount()));
  out << line;
  std::snprintf(line, sizeof line, "run length: mean %.1f s, longest %.1f s (seed %llu)\n",
                j["meanRunSeconds"].get<double>(), j["longestRunSeconds"].get<double>(),
                static_cast<unsigned long long>(j["longestRunSeed"].get<uint64_t>()));
  out << line << "lives spent: " << lives_ << "\n";
  const auto ends = deadEnds();
  if (!ends.empty()) {
    out << "the story could not go on (no such panel):\n";
    for (const auto& [from, tos] : ends)
      for (const auto& [to, c] : tos) out << "  " << from << " -> " << to << ": " << c << " runs\n";
  }
  if (meetingsCut_ > 0) {
    out << "meetings the doors cut short: " << meetingsCut_ << " (seed";
    for (const auto seed : cutShortSeeds_) out << " " << seed;
    // The dots appear when more runs had a meeting cut short than there are seeds listed.
    out << (cutShortRuns_ > static_cast<int64_t>(cutShortSeeds_.size()) ? " ...)\n" : ")\n");
  }
  if (!stuckShown_.empty()) out << "stuck runs (replay one with its trace and scenario):\n";
  for (const auto& r : stuckShown_) {
    // The plan is added when there is one, as an explore run needs it besides the seed to be
    // played again.
    out << "  seed " << r.seed << (r.crashed ? " (crashed)" : "") << ": lookback simulate --replay "
        << r.seed << " --policy " << policy << (r.plan.empty() ? "" : " --plan " + r.plan)
        << " --trace run-" << r.seed << ".jsonl --scenario run-" << r.seed << ".txt\n";
  }
  const int64_t more = stuckOrCrashed_ - static_cast<int64_t>(stuckShown_.size());
  if (more > 0) out << "  ... and " << more << " more\n";
  if (stuckOrCrashed_ == 0) out << "stuck runs: none\n";
  if (allEndingsAfter) out << "every ending was reached after " << *allEndingsAfter << " runs\n";
  if (!missing.empty()) {
    out << "endings never reached:";
    for (const auto& k : missing) out << " " << k;
    out << "\n";
  }
}

}  // namespace lb::sim
