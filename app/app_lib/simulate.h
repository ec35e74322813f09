#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_lib/autoplay.h"
#include "engine/core/reflect.h"

namespace lb {

class TraceSink;

namespace sim {

inline constexpr int kStoryCount = 14;
inline constexpr int kFirstLives = 15;

// One run to play: its seed, the policy and, for explore, the choices of an earlier run.
struct RunRequest {
  uint64_t seed = 1;
  std::string policy = "careful";
  std::string plan;
  int64_t maxFrames = 60 * 60 * 30;  // the bound of game time; beyond it the run is stuck
  const autoplay::ExploreCounts* counts = nullptr;  // what earlier runs tried (explore)
};

// What one run did, as the player and the store saw it.
struct RunResult {
  uint64_t seed = 0;
  std::string ending;             // the story key stored ("isCanStory4"), or empty
  std::vector<std::string> keys;  // every story key stored, in order (usually one)
  bool stuck = false;
  bool crashed = false;  // the run's worker died (never expected; reported when it happens)
  int64_t frames = 0;
  int livesSpent = 0;
  int hero = 1;
  std::string plan;  // the explore policy's choices, to replay the run
  // The panels in the order they were created, from the menu the run started in.
  std::vector<std::string> panels;
  // Where the story wanted to go but found no panel: the panel it left, and the one it wanted.
  std::vector<std::pair<std::string, std::string>> deadEnds;
  // The meeting panels the corridor's doors ended before their meeting was over.
  std::vector<std::string> meetingsCutShort;
  std::vector<autoplay::Choice> choices;

  Json toJson() const;
  static RunResult fromJson(const Json& j);
};

// Where a replayed run writes what it did.
struct Recording {
  TraceSink* trace = nullptr;      // every event of the run
  std::ostream* script = nullptr;  // the run as a scenario script for `lookback script`
};

struct Setup {
  std::filesystem::path resourceDir;  // empty: the default
};

// Plays one run headless: a fresh store, the menu, the policy's hero confirmed, the start
// button, then the policy's touches until the menu is back or the bound of game time.
RunResult playRun(const RunRequest& request, const Setup& setup,
                  const Recording* recording = nullptr, std::string* error = nullptr);

// The seed of run `index` of a simulation started with `seed`.
uint64_t runSeed(uint64_t seed, uint64_t index);

struct Options {
  int runs = 100;
  uint64_t seed = 1;
  std::string policy = "careful";
  int jobs = 0;  // 0: one per core
  int64_t maxFrames = 60 * 60 * 30;
  bool untilAllEndings = false;
  int maxRuns = 5000;
  Setup setup;
  std::ostream* progress = nullptr;  // a progress bar goes here (a terminal)
  // Told of every run as it is added to the report, in run order (the report keeps only totals).
  std::function<void(const RunResult&)> onRun;
};

// What the runs of a simulation add up to. Runs are added in run order and only their totals
// are kept, so a report costs the same memory after a million runs as after ten.
class Report {
 public:
  std::string policy;
  uint64_t seed = 0;
  // With --until-all-endings: the run (counted from 1) that stored the last missing key.
  std::optional<int> allEndingsAfter;
  std::vector<std::string> missing;  // story keys never stored

  void add(const RunResult& run);
  int64_t runCount() const { return runs_; }
  int64_t totalFrames() const { return frames_; }
  std::map<std::string, int> endingCounts() const;  // every story key, 0 when never stored
  int noKeyCount() const { return noKey_; }
  const std::map<std::string, std::map<std::string, int>>& transitions() const {
    return transitions_;
  }
  // From each panel to each panel it wanted but could not build, with the runs that did.
  const std::map<std::string, std::map<std::string, int>>& deadEnds() const { return deadEnds_; }
  // The seeds of the stuck runs and of the crashed ones, in run order.
  const std::vector<uint64_t>& stuckSeeds() const { return stuck_; }
  const std::vector<uint64_t>& crashedSeeds() const { return crashed_; }
  // The meeting panels the doors ended before their meeting was over, in all runs.
  int meetingsCutShort() const { return meetingsCut_; }
  Json toJson() const;
  void writeText(std::ostream& out) const;

 private:
  // The first stuck or crashed runs, as the text report names them to be replayed.
  struct Shown {
    uint64_t seed;
    bool crashed;
    std::string plan;
  };
  static constexpr std::size_t kStuckShown = 10;
  int64_t runs_ = 0;
  int64_t frames_ = 0;
  int64_t lives_ = 0;
  int64_t longest_ = 0;
  uint64_t longestSeed_ = 0;
  int noKey_ = 0;
  std::map<std::string, int> endings_;
  std::vector<uint64_t> stuck_, crashed_;
  std::vector<Shown> stuckShown_;
  int64_t stuckOrCrashed_ = 0;
  std::map<std::string, std::map<std::string, int>> transitions_;
  std::map<std::string, std::map<std::string, int>> deadEnds_;
  int meetingsCut_ = 0;
  int64_t cutShortRuns_ = 0;
  std::vector<uint64_t> cutShortSeeds_;  // the first runs that had a meeting cut short
};

// Runs the simulation; runs go in parallel over `jobs` processes and the report is the same
// whatever their number. False with `error` when it cannot run at all.
bool simulate(const Options& options, Report* report, std::string* error);

// The bar chart of the endings, as PNG or SVG by the file's extension.
bool writeChart(const Report& report, const std::filesystem::path& file, std::string* error);
// The panel graph with its transition counts as Graphviz DOT; with a .svg or .png name the
// DOT goes beside it and `dot` draws the picture when it is installed.
bool writeGraph(const Report& report, const std::filesystem::path& file, std::string* note,
                std::string* error);

// The command line for `lookback simulate`; returns the exit status.
int simulateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sim
}  // namespace lb
