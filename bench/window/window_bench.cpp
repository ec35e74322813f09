// The built game in a window (a virtual display will do): how long from starting the process until
// its first frame is on screen; how much processor time the window takes while nothing happens on
// the menu and in a level, at two window sizes; the peak memory of a session played in the window
// and of the same session run headless; and how many threads the window runs. Skipped without a
// display.
//
// Run it with the default five repetitions and read the medians, for example
//   build/release/bench/window/window_bench --benchmark_filter=Idle
// Every game is started with the dummy sound driver (no sound card needed), which still runs the
// sound device's thread as a real card does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The game built beside the benchmark, or another build of it named by LOOKBACK_BENCH_GAME (to time
// a saved build against the current one).
const std::string kBinary = [] {
  const char* other = std::getenv("LOOKBACK_BENCH_GAME");
  return std::string(other && *other ? other : LOOKBACK_BINARY_DIR "/app/lookback");
}();
const fs::path kScripts = LOOKBACK_SOURCE_DIR "/bench/window";

fs::path scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "lookback-bench-XXXXXX").string();
    return fs::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}

// A fresh data folder for each run, so every run starts as a first session.
fs::path freshData() {
  static int n = 0;
  const fs::path dir = scratch() / ("data" + std::to_string(++n));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

pid_t spawnGame(std::vector<std::string> args) {
  std::vector<std::string> env{"SDL_AUDIODRIVER=dummy"};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("SDL_AUDIODRIVER=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp, argv{const_cast<char*>(kBinary.c_str())};
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, kBinary.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

bool canRun(benchmark::State& state, bool needsDisplay = true) {
  if (needsDisplay && !std::getenv("DISPLAY")) {
    state.SkipWithError("no display (run under Xvfb)");
    return false;
  }
  if (!fs::exists(kBinary)) {
    state.SkipWithError("the game is not built");
    return false;
  }
  return true;
}

// Processor seconds the process has used so far (user and system), from /proc; -1 once it is gone.
double cpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name is in parentheses and may hold blanks; the fields after it are plain.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int threadsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

struct Run {
  bool ok = false;
  double wall = 0;      // seconds from spawn to exit
  double cpuShare = 0;  // processor time over wall time between `from` and `to`
  double peakMb = 0;    // peak resident memory
  int threads = 0;      // the most threads seen
};

// Runs the game to its end; when `to` > `from` > 0, the processor share is taken over that
// stretch of seconds after the start, else over the whole run.
Run runGame(const std::vector<std::string>& args, double from = 0, double to = 0) {
  Run r;
  const auto t0 = Clock::now();
  const pid_t pid = spawnGame(args);
  if (pid < 0) return r;
  const auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  double cpuFrom = -1, cpuTo = -1, wallFrom = 0, wallTo = 0;
  int status = 0;
  struct rusage use {};
  while (wait4(pid, &status, WNOHANG, &use) == 0) {
    const double now = since();
    r.threads = std::max(r.threads, threadsOf(pid));
    if (to > from && cpuFrom < 0 && now >= from) {
      cpuFrom = cpuSecondsOf(pid);
      wallFrom = since();
    }
    if (to > from && cpuTo < 0 && now >= to) {
      cpuTo = cpuSecondsOf(pid);
      wallTo = since();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.wall = since();
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.peakMb = static_cast<double>(use.ru_maxrss) / 1024.0;
  const double cpuAll = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                        double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  if (to > from) {
    r.ok = r.ok && cpuFrom >= 0 && cpuTo >= 0 && wallTo > wallFrom;
    if (r.ok) r.cpuShare = (cpuTo - cpuFrom) / (wallTo - wallFrom);
  } else {
    r.cpuShare = cpuAll / r.wall;
  }
  return r;
}

void report(benchmark::State& state, const Run& r) {
  state.SetIterationTime(r.wall);
  state.counters["cpu_pct_of_core"] = 100 * r.cpuShare;
  state.counters["peak_MB"] = r.peakMb;
  state.counters["threads"] = r.threads;
}

// From spawning the process until the picture of its first frame has been read back from the
// window (written when that frame is done), and until the process has exited.
void BM_StartToFirstFrame(benchmark::State& state) {
  if (!canRun(state)) return;
  const fs::path shot = scratch() / "first.png";
  const fs::path data = freshData();
  double shown = 0;
  for (auto _ : state) {
    fs::remove(shot);
    const auto t0 = Clock::now();
    const pid_t pid = spawnGame(
        {"play", "--frames", "1", "--window-shot", shot.string(), "--data-dir", data.string()});
    if (pid < 0) {
      state.SkipWithError("cannot start the game");
      return;
    }
    auto seen = Clock::time_point{};
    int status = 0;
    struct stat st {};
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (seen == Clock::time_point{} && stat(shot.c_str(), &st) == 0) seen = Clock::now();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto t1 = Clock::now();
    if (seen == Clock::time_point{}) seen = t1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the game failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    shown = std::chrono::duration<double>(seen - t0).count() * 1000;
  }
  state.counters["shot_ms"] = shown;
}
BENCHMARK(BM_StartToFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The window left alone for 20 s, on the menu (level 0) or in the first level (level 1), at a
// window of w x h pixels: the processor share is taken from 4 s after the start to 24 s, so the
// start-up and the walk-in are left out.
void BM_IdleWindow(benchmark::State& state) {
  if (!canRun(state)) return;
  const bool level = state.range(0) != 0;
  const std::string size = std::to_string(state.range(1)) + "x" + std::to_string(state.range(2));
  for (auto _ : state) {
    std::vector<std::string> args{"play", "--window", size, "--data-dir", freshData().string()};
    if (level) {
      args.insert(args.end(), {"--script", (kScripts / "idle_level.txt").string()});
    }
    // 26 s of frames at 30 a second; the level's script runs 40 s, so the frame limit ends both.
    args.insert(args.end(), {"--frames", "780"});
    const Run r = runGame(args, 4, 24);
    if (!r.ok) {
      state.SkipWithError("the game failed");
      return;
    }
    report(state, r);
  }
}
BENCHMARK(BM_IdleWindow)
    ->ArgNames({"level", "w", "h"})
    ->Args({0, 455, 810})
    ->Args({0, 810, 1440})
    ->Args({1, 455, 810})
    ->Args({1, 810, 1440})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

// A first session in the window at its default size for a 1080-pixel-high screen: the menu, the
// hero panel, a run to a capture and the story collection playing a clip. Peak memory and threads.
void BM_SessionInWindow(benchmark::State& state) {
  if (!canRun(state)) return;
  for (auto _ : state) {
    const Run r = runGame({"play", "--window", "455x810", "--data-dir", freshData().string(),
                           "--script", (kScripts / "tour.txt").string()});
    if (!r.ok) {
      state.SkipWithError("the game failed");
      return;
    }
    report(state, r);
  }
}
BENCHMARK(BM_SessionInWindow)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

// The same session headless, with a screenshot at the end of each part so that every screen is
// drawn: the peak memory of `lookback script`.
void BM_SessionScript(benchmark::State& state) {
  if (!canRun(state, false)) return;
  std::ifstream in(kScripts / "tour.txt");
  std::string line, text;
  int shots = 0;
  while (std::getline(in, line)) {
    text += line + "\n";
    if (line.rfind("wait", 0) == 0)
      text +=
          "screenshot " + (scratch() / ("shot" + std::to_string(shots++) + ".png")).string() + "\n";
  }
  const fs::path script = scratch() / "tour_shots.txt";
  std::ofstream(script) << text;
  for (auto _ : state) {
    const Run r = runGame({"script", script.string(), "--data-dir", freshData().string()});
    if (!r.ok) {
      state.SkipWithError("the script failed");
      return;
    }
    report(state, r);
  }
}
BENCHMARK(BM_SessionScript)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
