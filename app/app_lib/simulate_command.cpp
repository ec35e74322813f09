// `lookback simulate`: plays many runs headless and reports how the story went.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>

#include "app/app_lib/flags.h"
#include "app/app_lib/simulate.h"
#include "app/app_lib/trace_writer.h"

namespace lb::sim {

namespace {

// Printed to the output stream with status 0 when help is asked for, and to the error stream after
// the message when usage() rejects something. The limits it quotes are written out by hand, so a
// change to the default of 60 game minutes or to the policy names has to be repeated here.
const char* const kHelp =
    "usage: lookback simulate [--runs N] [--seed S] [--policy NAME] [--jobs J] [--json FILE]\n"
    "                         [--chart FILE] [--graph FILE] [--until-all-endings [--max-runs M]]\n"
    "                         [--max-minutes T] [--resources DIR]\n"
    "       lookback simulate --replay SEED [--policy NAME] [--plan PLAN] [--trace OUT]\n"
    "                         [--scenario FILE]\n"
    "  plays runs headless from a fresh store, as a player starts one (the menu, a hero, the\n"
    "  start button) until the menu is back; a run longer than T game minutes (60) is stuck.\n"
    "  policies: idle (never touches), random, careful (plays well), explore (varies heroes\n"
    "  and timing to reach what it has not seen). --jobs defaults to the core count; the\n"
    "  report is the same for any J. --chart writes .png or .svg, --graph .dot (or .svg/.png\n"
    "  when dot is installed). --replay plays one run again with its trace and writes it as a\n"
    "  scenario script for `lookback script`.\n";

// More worker processes than this are no help on any machine and only cost memory.
constexpr int kMostJobs = 256;

// Accepts the text only when the whole of it is one number that fits T. "12x" stops before the
// end, " 12" and "+12" do not start with a digit, and a value too large for T gives an error code,
// so each returns false. For an unsigned T, as the seeds use, "-1" fails too. The value may
// already be written when trailing text makes the result false, so callers must not use it then.
template <class T>
bool number(const std::string& text, T* out) {
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && at == end && !text.empty();
}

// Returns 2 so that a caller can print the problem and leave in one statement. Failures that are
// not about arguments, such as a simulation that cannot run, take this path too and also print the
// help.
int usage(std::ostream& err, const std::string& what) {
  err << "lookback simulate: " << what << "\n" << kHelp;
  return 2;
}

// Plays one run again and turns its outcome into an exit status: 0 when the run ended, even with
// no key stored, 1 when it got stuck, and 2 when an output file could not be opened or the run
// crashed.
int replay(uint64_t seed, const RunRequest& base, const Setup& setup, const std::string& traceFile,
           const std::string& scenarioFile, std::ostream& out, std::ostream& err) {
  RunRequest request = base;
  request.seed = seed;
  std::ofstream traceOut, scriptOut;
  std::ostream* traceStream = nullptr;
  // The three cases are "-" for the output stream, a name for a file of its own, and empty for no
  // trace, which leaves the pointer null.
  if (traceFile == "-") {
    traceStream = &out;
  } else if (!traceFile.empty()) {
    traceOut.open(traceFile, std::ios::binary | std::ios::trunc);
    if (!traceOut) return usage(err, "cannot write the trace to " + traceFile);
    traceStream = &traceOut;
  }
  if (!scenarioFile.empty()) {
    scriptOut.open(scenarioFile, std::ios::binary | std::ios::trunc);
    if (!scriptOut) return usage(err, "cannot write the scenario to " + scenarioFile);
  }
  // The writer is built even without a stream, but the recording gets its address only when there
  // is one. It is declared after the file streams, so it is destroyed before them and its stream
  // pointer stays valid throughout.
  TraceWriter trace(traceStream);
  Recording rec{traceStream ? &trace : nullptr, scenarioFile.empty() ? nullptr : &scriptOut};
  std::string error;
  const RunResult r = playRun(request, setup, &rec, &error);
  if (r.crashed) return usage(err, error);
  // With the trace going to the output stream, the summary moves to the error stream so that the
  // two do not mix.
  std::ostream& say = traceFile == "-" ? err : out;
  // Stuck is tested before the ending, so a stuck run is reported as stuck even if it had stored a
  // key. Frames count at 30 to the second: 5400 frames print as 180 s.
  say << "seed " << r.seed << " (" << request.policy << ", hero " << r.hero
      << (r.plan.empty() ? "" : ", plan " + r.plan) << "): "
      << (r.stuck            ? "stuck"
          : r.ending.empty() ? "no key"
                             : r.ending)
      << " after " << static_cast<double>(r.frames) / 30.0 << " s of game time, " << r.livesSpent
      << " lives spent\n  panels:";
  for (const auto& p : r.panels) say << " " << p;
  say << "\n";
  return r.stuck ? 1 : 0;
}

}  // namespace

int simulateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  std::string jsonFile, chartFile, graphFile, traceFile, scenarioFile, plan;
  // Optional rather than a plain number, because 0 is a valid seed and could not also mean that no
  // replay was asked for.
  std::optional<uint64_t> replaySeed;
  bool maxRunsGiven = false;
  // A file the command would write only after its runs is checked first.
  const auto writable = [&err](const std::string& flag, const std::string& file) {
    // An empty problem means the file passes. The status from usage() is dropped here, so callers
    // return 2 themselves when this is false.
    const std::string problem = flags::outputFileProblem(file);
    if (!problem.empty()) usage(err, flag + " " + problem);
    return problem.empty();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the value, so the loop does not read it again as a flag. The next argument
    // is taken whatever it looks like, even with leading dashes.
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) return false;
      *v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      out << kHelp;
      return 0;
    } else if (a == "--runs") {
      if (!value(&v) || !number(v, &o.runs) || o.runs < 1)
        return usage(err, "--runs needs a count of 1 or more");
    } else if (a == "--seed") {
      if (!value(&v) || !number(v, &o.seed)) return usage(err, "--seed needs a whole number");
    } else if (a == "--policy") {
      if (!value(&o.policy)) return usage(err, "--policy needs a name");
    } else if (a == "--jobs") {
      // An explicit 0 is refused; one job per core is had by leaving the flag out, which keeps the
      // default of 0.
      if (!value(&v) || !number(v, &o.jobs) || o.jobs < 1 || o.jobs > kMostJobs)
        return usage(err, "--jobs needs a count from 1 to " + std::to_string(kMostJobs));
    } else if (a == "--json") {
      if (!value(&jsonFile)) return usage(err, "--json needs a file");
      if (!writable(a, jsonFile)) return 2;
    } else if (a == "--chart") {
      if (!value(&chartFile)) return usage(err, "--chart needs a file");
      if (!writable(a, chartFile)) return 2;
      // The comparison is case-sensitive, so "ends.PNG" is refused.
      if (const auto ext = std::filesystem::path(chartFile).extension();
          ext != ".png" && ext != ".svg")
        return usage(err, "the chart is written as .png or .svg, not \"" + chartFile + "\"");
    } else if (a == "--graph") {
      if (!value(&graphFile)) return usage(err, "--graph needs a file");
      if (!writable(a, graphFile)) return 2;
    } else if (a == "--until-all-endings") {
      o.untilAllEndings = true;
    } else if (a == "--max-runs") {
      if (!value(&v) || !number(v, &o.maxRuns) || o.maxRuns < 1)
        return usage(err, "--max-runs needs a count of 1 or more");
      maxRunsGiven = true;
    } else if (a == "--max-minutes") {
      int minutes = 0;
      if (!value(&v) || !number(v, &minutes) || minutes < 1 || minutes > 24 * 60)
        return usage(err, "--max-minutes needs 1 to 1440");
      // Minutes become frames at 30 per second: 60 gives 60 * 60 * 30 = 108000, the same as the
      // default.
      o.maxFrames = static_cast<int64_t>(minutes) * 60 * 30;
    } else if (a == "--resources") {
      if (!value(&v)) return usage(err, "--resources needs a folder");
      if (const auto problem = flags::resourceFolderProblem(v); !problem.empty())
        return usage(err, a + " " + problem);
      o.setup.resourceDir = v;
    } else if (a == "--replay") {
      uint64_t s = 0;
      if (!value(&v) || !number(v, &s)) return usage(err, "--replay needs a run's seed");
      replaySeed = s;
    } else if (a == "--plan") {
      if (!value(&plan)) return usage(err, "--plan needs the plan a report printed");
    } else if (a == "--trace") {
      if (!value(&traceFile)) return usage(err, "--trace needs a file (or -)");
      // "-" names the output stream, so it skips the file check.
      if (traceFile != "-" && !writable(a, traceFile)) return 2;
    } else if (a == "--scenario") {
      if (!value(&scenarioFile)) return usage(err, "--scenario needs a file");
      if (!writable(a, scenarioFile)) return 2;
    } else {
      return usage(err, "unknown argument " + a);
    }
  }
  // Checks that involve more than one flag wait until all arguments are read, so flags may come in
  // any order. maxRuns has a default, hence the separate record that it was given.
  if (maxRunsGiven && !o.untilAllEndings)
    return usage(err, "--max-runs goes with --until-all-endings");
  if (!autoplay::knownPolicy(o.policy))
    return usage(err, "unknown policy \"" + o.policy + "\" (idle, random, careful, explore)");
  // The seed comes from --replay, not from --seed, and no explore counts are passed, so the plan
  // is what carries an earlier run's choices.
  if (replaySeed) {
    RunRequest request;
    request.policy = o.policy;
    request.plan = plan;
    request.maxFrames = o.maxFrames;
    return replay(*replaySeed, request, o.setup, traceFile, scenarioFile, out, err);
  }
  if (!plan.empty() || !traceFile.empty() || !scenarioFile.empty())
    return usage(err, "--plan, --trace and --scenario go with --replay");

  // The progress bar is drawn only on a terminal, which keeps it out of redirected error output.
  if (isatty(STDERR_FILENO)) o.progress = &err;
  const auto began = std::chrono::steady_clock::now();
  Report report;
  std::string error;
  if (!simulate(o, &report, &error)) return usage(err, error);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  report.writeText(out);
  const double game = static_cast<double>(report.totalFrames()) / 30.0;
  // The timing goes to the error stream because it differs from one execution to the next, while
  // the report does not depend on speed. For example, 108000 frames are 60 game minutes, and
  // played in 10 s they show as 360x.
  err << "played " << game / 60.0 << " game minutes in " << wall << " s ("
      << (wall > 0 ? game / wall : 0.0) << "x real time)\n";

  // From here a failed output sets the status but does not return, so the remaining files are
  // still attempted.
  int status = 0;
  if (!jsonFile.empty()) {
    std::ofstream f(jsonFile, std::ios::binary | std::ios::trunc);
    // A file that failed to open makes the write fail as well, so this one test covers both.
    if (!(f << report.toJson().dump(2) << "\n")) {
      err << "lookback simulate: cannot write " << jsonFile << "\n";
      status = 2;
    }
  }
  if (!chartFile.empty() && !writeChart(report, chartFile, &error)) {
    err << "lookback simulate: " << error << "\n";
    status = 2;
  }
  if (!graphFile.empty()) {
    std::string note;
    if (!writeGraph(report, graphFile, &note, &error)) {
      err << "lookback simulate: " << error << "\n";
      status = 2;
    } else if (!note.empty()) {
      // A note comes with a graph that succeeded, so it leaves the status alone.
      err << "lookback simulate: " << note << "\n";
    }
  }
  if (o.untilAllEndings && !report.missing.empty()) {
    err << "lookback simulate: not every ending was reached in " << report.runCount()
        << " runs; missing:";
    for (const auto& k : report.missing) err << " " << k;
    err << "\n";
    // Missing endings give 1 only when nothing else failed; a 2 from a file that could not be
    // written is kept.
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace lb::sim
