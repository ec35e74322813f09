// The built game in a window (a virtual display will do): how long from starting the process
// until its first frame is on screen, and how much processor time an idle window at 30 frames
// per second takes. Skipped without a display.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kBinary = LOOKBACK_BINARY_DIR "/app/lookback";

fs::path scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "lookback-bench-XXXXXX").string();
    return fs::path(mkdtemp(tmpl.data()));
  }();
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

bool canRun(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display (run under Xvfb)");
    return false;
  }
  if (!fs::exists(kBinary)) {
    state.SkipWithError("the game is not built");
    return false;
  }
  return true;
}

// From spawning the process until the picture of its first frame has been read back from the
// window (written when that frame is done), and until the process has exited.
void BM_StartToFirstFrame(benchmark::State& state) {
  if (!canRun(state)) return;
  const fs::path shot = scratch() / "first.png";
  const fs::path data = scratch() / "data";
  fs::create_directories(data);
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

// 300 frames (10 s) of the main scene with nothing happening: processor time over wall time.
void BM_IdleWindowCpu(benchmark::State& state) {
  if (!canRun(state)) return;
  const fs::path data = scratch() / "data";
  fs::create_directories(data);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const pid_t pid = spawnGame({"play", "--frames", "300", "--data-dir", data.string()});
    if (pid < 0) {
      state.SkipWithError("cannot start the game");
      return;
    }
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                       double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    state.SetIterationTime(wall);
    state.counters["cpu_s"] = cpu;
    state.counters["cpu_pct_of_core"] = 100 * cpu / wall;
  }
}
BENCHMARK(BM_IdleWindowCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
