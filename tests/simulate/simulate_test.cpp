// `lookback simulate`: a simulated run is what a person playing the same touches would get, the
// report does not depend on how many processes played it, the policies play as they claim, the
// outputs carry what the designer reads, and the whole story holds together.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/app_lib/script_parse.h"
#include "app/app_lib/simulate.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/script_run.h"
#include "tests/support/temp_dir.h"

namespace lb::sim {
bool operator==(const RunResult& a, const RunResult& b) {
  return a.toJson() == b.toJson();
}
}  // namespace lb::sim

namespace {

using lb::Json;
using lb::sim::Options;
using lb::sim::RunRequest;
using lb::sim::RunResult;

class Collect : public lb::TraceSink {
 public:
  void write(const Json& e) override { events.push_back(e); }
  std::vector<Json> events;
};

RunResult play(const std::string& policy, uint64_t seed, const std::string& plan = "",
               int maxMinutes = 60) {
  RunRequest request;
  request.policy = policy;
  request.seed = seed;
  request.plan = plan;
  request.maxFrames = static_cast<int64_t>(maxMinutes) * 60 * 30;
  return lb::sim::playRun(request, {});
}

// The scenario a replay writes, run by the script runner, gives the replay's trace event for
// event: the simulation drives the real game through the same input a person gives, and a
// stuck run can be handed to anyone as a script.
TEST(SimulateRun, ReplayWritesTheScenarioThatPlaysTheSameRun) {
  struct Case {
    const char* policy;
    uint64_t seed;
    const char* plan;  // hero 3 goes through the carousel; "late" waits into the wind-up
  };
  for (const Case& c :
       {Case{"careful", 7, ""}, Case{"explore", 11, "3,reckless"},
        Case{"explore", 5, "1,careful,late,never,windup,now"}, Case{"random", 3, ""}}) {
    SCOPED_TRACE(std::string(c.policy) + " " + c.plan);
    Collect trace;
    std::ostringstream script;
    lb::sim::Recording rec{&trace, &script};
    RunRequest request;
    request.policy = c.policy;
    request.seed = c.seed;
    request.plan = c.plan;
    std::string error;
    const RunResult r = lb::sim::playRun(request, {}, &rec, &error);
    ASSERT_FALSE(r.crashed) << error;
    ASSERT_FALSE(r.stuck);
    EXPECT_EQ(r, play(c.policy, c.seed, c.plan)) << "a recorded run plays as an unrecorded one";

    const lb::test::ScriptRun replay = lb::test::runScriptText(script.str());
    ASSERT_TRUE(replay.parsed) << replay.errors;
    EXPECT_EQ(replay.status, 0) << replay.errors;
    ASSERT_EQ(replay.events.size(), trace.events.size());
    for (std::size_t i = 0; i < trace.events.size(); ++i)
      ASSERT_EQ(replay.events[i], trace.events[i]) << "event " << i;
    // The run ended where the report says: back at the menu, the ending's key stored.
    const auto panels = replay.of("panel");
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(r.panels.back(), "UIStart");
    if (!r.ending.empty()) {
      bool stored = false;
      for (const auto& p : replay.of("pref"))
        stored = stored || (p.value("key", "") == r.ending && p.value("value", 0) == 1);
      EXPECT_TRUE(stored) << r.ending;
    }
  }
}

// Each policy plays as it says it does, seen in what its runs did.
TEST(SimulateRun, PoliciesPlayAsTheySay) {
  // Idle never touches: the king looks back at an innocent assassin forever.
  const RunResult idle = play("idle", 1, "", 1);
  EXPECT_TRUE(idle.stuck);
  EXPECT_EQ(idle.panels, (std::vector<std::string>{"UIStart", "UIFight"}));
  EXPECT_EQ(idle.livesSpent, 0);

  // Careful lets go at the king's warning: over several seeds it is never caught in the first
  // level and the story goes on to the king's level.
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    const RunResult careful = play("careful", seed);
    ASSERT_GE(careful.panels.size(), 3u);
    EXPECT_EQ(careful.panels[2], "UIFight_King") << "seed " << seed;
    EXPECT_EQ(std::count(careful.keys.begin(), careful.keys.end(), "isCanStory1"), 0);
    EXPECT_FALSE(careful.stuck);
  }

  // Holding through the look-back is a capture when the king turns before the attack is
  // complete (in this seed): one life, story ending 1, the menu.
  const RunResult reckless = play("explore", 5, "1,reckless");
  EXPECT_EQ(reckless.ending, "isCanStory1");
  EXPECT_EQ(reckless.livesSpent, 1);
  EXPECT_EQ(reckless.panels, (std::vector<std::string>{"UIStart", "UIFight", "UIStart"}));

  // Explore confirms the hero of its plan in the menu: hero 6 starts the wizard's level.
  const RunResult wizard = play("explore", 4, "6,careful");
  ASSERT_GE(wizard.panels.size(), 2u);
  EXPECT_EQ(wizard.panels[1], "UIFight_ChoiceWizard");
  EXPECT_EQ(wizard.hero, 6);

  // Random picks its own hero and touches: not every seed plays the same.
  std::set<std::string> stories;
  for (uint64_t seed = 1; seed <= 6; ++seed) stories.insert(play("random", seed).toJson().dump());
  EXPECT_GT(stories.size(), 1u);
}

TEST(SimulateRun, BadPoliciesAndPlansAreRefused) {
  struct Case {
    const char* policy;
    const char* plan;
    const char* says;
  };
  for (const Case& c :
       {Case{"lazy", "", "unknown policy"}, Case{"careful", "2", "only the explore"},
        Case{"explore", "7,careful", "a hero 1 to 6"},
        Case{"explore", "1,dance", "\"dance\" is not a way"}}) {
    std::string error;
    EXPECT_EQ(lb::autoplay::makePolicy(c.policy, 1, nullptr, c.plan, &error), nullptr);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

Options smallSimulation(int runs, int jobs) {
  Options o;
  o.runs = runs;
  o.policy = "explore";
  o.seed = 9;
  o.jobs = jobs;
  o.maxFrames = 5 * 60 * 30;
  return o;
}

// Explore steers by what earlier runs did, so the batches must be the same for any number of
// worker processes; so must every run in them.
TEST(Simulate, ReportIsTheSameWhateverTheJobCount) {
  std::string error;
  lb::sim::Report one, three, other;
  std::vector<RunResult> runsOfOne, runsOfThree;
  Options o1 = smallSimulation(70, 1), o3 = smallSimulation(70, 3);
  o1.onRun = [&](const RunResult& r) { runsOfOne.push_back(r); };
  o3.onRun = [&](const RunResult& r) { runsOfThree.push_back(r); };
  ASSERT_TRUE(lb::sim::simulate(o1, &one, &error)) << error;
  ASSERT_TRUE(lb::sim::simulate(o3, &three, &error)) << error;
  EXPECT_EQ(one.toJson().dump(), three.toJson().dump());
  EXPECT_EQ(one.runCount(), 70);
  ASSERT_EQ(runsOfOne.size(), 70u);
  ASSERT_EQ(runsOfThree.size(), 70u);
  for (std::size_t i = 0; i < runsOfOne.size(); ++i) EXPECT_EQ(runsOfOne[i], runsOfThree[i]) << i;
  Options o = smallSimulation(70, 3);
  o.seed = 10;
  ASSERT_TRUE(lb::sim::simulate(o, &other, &error));
  EXPECT_NE(one.toJson().dump(), other.toJson().dump()) << "the seed makes the runs";
}

// A report made of a few runs, as the designer reads it: the JSON, the chart and the graph.
TEST(SimulateReport, JsonChartAndGraphCarryTheRuns) {
  lb::sim::Report report;
  report.policy = "explore";
  report.seed = 4;
  auto run = [](uint64_t seed, std::string ending, std::vector<std::string> panels, int64_t frames,
                bool stuck = false) {
    RunResult r;
    r.seed = seed;
    r.ending = ending;
    if (!ending.empty()) r.keys = {ending};
    r.panels = std::move(panels);
    r.frames = frames;
    r.stuck = stuck;
    r.livesSpent = ending.empty() ? 0 : 1;
    return r;
  };
  RunResult stuck = run(13, "", {"UIStart", "UIFight", "UIFight_King"}, 36000, true);
  stuck.deadEnds = {{"UIFight_King", "UIFight_Clown"}};
  for (const RunResult& r :
       {run(11, "isCanStory1", {"UIStart", "UIFight", "UIStart"}, 300),
        run(12, "isCanStory10", {"UIStart", "UIFight", "UIFight_King", "UIStart"}, 900), stuck,
        run(14, "isCanStory1", {"UIStart", "UIFight", "UIStart"}, 330)})
    report.add(r);
  const Json j = report.toJson();
  EXPECT_EQ(j["runs"], 4);
  ASSERT_EQ(j["endings"].size(), 14u);
  EXPECT_EQ(j["endings"]["isCanStory1"], 2);
  EXPECT_EQ(j["endings"]["isCanStory10"], 1);
  EXPECT_EQ(j["endings"]["isCanStory2"], 0);
  EXPECT_EQ(j["noKey"], 1);
  EXPECT_EQ(j["stuck"], Json::array({13}));
  EXPECT_EQ(j["longestRunSeed"], 13);
  EXPECT_EQ(j["livesSpent"], 3);
  EXPECT_EQ(j["transitions"]["UIStart"]["UIFight"], 4);
  EXPECT_EQ(j["transitions"]["UIFight"]["UIStart"], 2);
  EXPECT_EQ(j["transitions"]["UIFight_King"]["UIStart"], 1);
  EXPECT_EQ(j["deadEnds"]["UIFight_King"]["UIFight_Clown"], 1);
  // The keys in the order of the stories, 2 before 10.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j["endings"].items()) keys.push_back(k);
  EXPECT_EQ(keys[1], "isCanStory2");
  EXPECT_EQ(keys[9], "isCanStory10");

  std::ostringstream text;
  report.writeText(text);
  EXPECT_NE(text.str().find("lookback simulate --replay 13 --policy explore"), std::string::npos)
      << text.str();

  lb::test::TempDir dir;
  std::string error, note;
  ASSERT_TRUE(lb::sim::writeChart(report, dir.path / "endings.png", &error)) << error;
  const auto png = lb::test::readPng(dir.path / "endings.png", &error);
  ASSERT_TRUE(png) << error;
  EXPECT_EQ(png->width, 1200);
  ASSERT_TRUE(lb::sim::writeChart(report, dir.path / "endings.svg", &error)) << error;
  const std::string svg = lb::test::readText(dir.path / "endings.svg");
  EXPECT_NE(svg.find(">isCanStory10<"), std::string::npos);
  EXPECT_NE(svg.find("2  (50.0 %)"), std::string::npos);
  EXPECT_FALSE(lb::sim::writeChart(report, dir.path / "endings.gif", &error));

  ASSERT_TRUE(lb::sim::writeGraph(report, dir.path / "story.dot", &note, &error)) << error;
  const std::string dot = lb::test::readText(dir.path / "story.dot");
  EXPECT_NE(dot.find("\"UIStart\" -> \"UIFight\" [label=\"4\""), std::string::npos) << dot;
  EXPECT_NE(dot.find("\"UIFight_King\" -> \"missing UIFight_Clown\""), std::string::npos) << dot;
  EXPECT_FALSE(lb::sim::writeGraph(report, dir.path / "story.txt", &note, &error));
}

// The report keeps running totals, not the runs: many runs cost it no more memory than a few,
// and what it says of stuck runs stays the same (every seed in the JSON, ten named in the text).
TEST(SimulateReport, KeepsTotalsNotEveryRun) {
  RunResult one = play("careful", 7);
  ASSERT_GT(one.panels.size(), 3u);
  const auto peakAfter = [&one](int runs) {
    return lb::test::peakKiBOfChild([&one, runs] {
      lb::sim::Report report;
      RunResult r = one;
      for (int i = 0; i < runs; ++i) {
        r.seed = static_cast<uint64_t>(i);
        report.add(r);
      }
      return report.runCount() == runs && report.toJson()["runs"] == runs;
    });
  };
  const long few = peakAfter(10), many = peakAfter(50000);
  ASSERT_GT(few, 0);
  ASSERT_GT(many, 0);
  EXPECT_LT(many - few, 8L << 10) << "10 runs: " << few << " KiB, 50000 runs: " << many << " KiB";

  lb::sim::Report report;
  report.policy = "idle";
  std::vector<Json> seeds;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    RunResult r = one;
    r.seed = seed;
    r.stuck = seed % 2 == 0;
    r.crashed = seed == 3;
    if (r.stuck) seeds.push_back(seed);
    report.add(r);
  }
  EXPECT_EQ(report.toJson()["stuck"], Json(seeds));
  EXPECT_EQ(report.toJson()["crashed"], Json::array({3}));
  std::ostringstream text;
  report.writeText(text);
  EXPECT_NE(text.str().find("seed 3 (crashed): lookback simulate --replay 3"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("--replay 12 "), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("more"), std::string::npos) << text.str();
  for (uint64_t seed = 13; seed <= 20; ++seed) {
    RunResult r = one;
    r.seed = seed;
    r.stuck = true;
    report.add(r);
  }
  text.str("");
  report.writeText(text);
  EXPECT_NE(text.str().find("... and 5 more"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("--replay 16 "), std::string::npos) << text.str();
}

TEST(SimulateCommand, ArgumentsAreCheckedAndAFailedSearchNamesTheMissingEndings) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"--runs", "0"}, 2, "--runs needs"},
      {{"--policy", "lazy"}, 2, "unknown policy"},
      {{"--max-runs", "5"}, 2, "goes with --until-all-endings"},
      {{"--plan", "1"}, 2, "go with --replay"},
      {{"--chart", "x.gif", "--runs", "1", "--max-minutes", "1"}, 2, "as .png or .svg"},
      {{"--until-all-endings", "--max-runs", "2", "--max-minutes", "1", "--jobs", "1"},
       1,
       "missing: isCanStory1"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    std::vector<std::string> args = c.args;
    if (c.status == 2 && args[0] != "--chart") args.push_back("--jobs");
    if (c.status == 2 && args[0] != "--chart") args.push_back("1");
    EXPECT_EQ(lb::sim::simulateCommand(args, out, err), c.status) << err.str();
    EXPECT_NE((out.str() + err.str()).find(c.says), std::string::npos) << err.str();
  }
}

// The story holds together: playing as a curious player does, every one of the fourteen
// endings is reached within a bound of runs, and no run is left stuck on a screen.
TEST(StoryCheck, EveryEndingIsReachedAndNoRunGetsStuck) {
  Options o;
  o.policy = "explore";
  o.seed = 1;
  o.untilAllEndings = true;
  o.maxRuns = 1500;
  o.jobs = 2;
  o.onRun = [](const RunResult& r) {
    EXPECT_FALSE(r.stuck) << "stuck: seed " << r.seed << " plan " << r.plan;
    EXPECT_FALSE(r.crashed) << "crashed: seed " << r.seed;
  };
  lb::sim::Report report;
  std::string error;
  ASSERT_TRUE(lb::sim::simulate(o, &report, &error)) << error;
  std::ostringstream text;
  report.writeText(text);
  EXPECT_TRUE(report.missing.empty()) << text.str();
}

}  // namespace
