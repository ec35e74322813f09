// The story as played: the corridor's doors never end a meeting before it is over, the yellow
// waiter is met once he has drunk, no guard level shows the king's gauge after a drink, and the old
// kings' deaths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_lib/simulate.h"
#include "tests/support/script_run.h"

namespace {

using lb::test::runScriptText;
using lb::test::ScriptRun;

// From the menu's start button into a level of the run, in place of the first assassin level.
std::string runInto(const std::string& panel, float life, int seed = 1) {
  return "seed " + std::to_string(seed) +
         "\n"
         "frames 3\n"
         "click /Canvas/UIStart/Center/StartBtn\n"
         "destroy /Canvas/UIFight\n"
         "pref float SurplusLife " +
         std::to_string(life) + "\nload \"" + panel + "\"\n";
}

ScriptRun run(const std::string& text) {
  ScriptRun r = runScriptText(text);
  EXPECT_TRUE(r.parsed) << r.errors;
  return r;
}

// Runs of the simulator in which, before the doors waited, the corridor had scrolled so far that
// its door reached the king while a meeting was still to come, and ended it: the palace then
// played the meetings before it only. Now the visitor still offers, the king drinks, and the
// palace plays a scene with him.
TEST(CorridorDoors, NeverEndAMeetingBeforeItIsOver) {
  struct Case {
    uint64_t seed;
    const char* plan;
    const char* ending;  // the palace scene with the meeting the doors had cut short
  };
  for (const Case& c : {
           // The minister after the yellow waiter: minister and yellow waiter.
           Case{591,
                "1,careful,never,reckless,windup,windup,windup,windup,late,now,windup,late,never,"
                "windup,windup,late,windup,windup,windup,windup,windup,now,windup,windup,never",
                "isCanStory14"},
           // The minister after the princess: princess and minister.
           Case{2648,
                "1,careful,never,careful,windup,windup,late,windup,now,windup,windup,now,now,"
                "windup,never,windup,now,windup,windup,late,windup,late,late,late,windup,windup,"
                "windup,never",
                "isCanStory10"},
       }) {
    SCOPED_TRACE(c.seed);
    lb::sim::RunRequest request;
    request.policy = "explore";
    request.seed = c.seed;
    request.plan = c.plan;
    const lb::sim::RunResult r = lb::sim::playRun(request, {});
    ASSERT_FALSE(r.stuck);
    EXPECT_TRUE(r.meetingsCutShort.empty()) << r.meetingsCutShort.front();
    EXPECT_EQ(r.ending, c.ending);
    ASSERT_GE(r.panels.size(), 3u);
    EXPECT_EQ(r.panels[r.panels.size() - 2], "UIPalace");
  }
}

// A player who catches every visitor keeps the golden corridor scrolling through one meeting
// panel after another, and on through the old king's death that ends his first reign: only the
// menu puts it back. So when at last he lets a visitor come to the king, the corridor's door
// reaches the king while that visitor is still walking in; doors that opened there and then sent
// these runs to a palace with no meeting and no new story. Played from the menu: hero 1, the
// first assassin level played carefully, every visitor looked back at as he winds up, then the
// last meeting left to run its course. It is the run's only meeting, and the palace plays it.
TEST(CorridorDoors, WaitForTheOnlyMeetingOfARunThatCaughtEveryVisitor) {
  struct Case {
    uint64_t seed;
    int catches;  // guard levels caught at the wind-up before the meeting is let be
    const char* meeting;
    const char* ending;
  };
  for (const Case& c : {
           Case{215, 17, "UIFight_ Minister", "isCanStory7"},
           Case{1661, 28, "UIFight_Princess", "isCanStory9"},
           Case{1779, 28, "UIFight_YellowWaiter", "isCanStory12"},
       }) {
    SCOPED_TRACE(c.meeting);
    lb::sim::RunRequest request;
    request.policy = "explore";
    request.seed = c.seed;
    request.plan = "1,careful";
    for (int i = 0; i < c.catches; ++i) request.plan += ",windup";
    request.plan += ",never";
    const lb::sim::RunResult r = lb::sim::playRun(request, {});
    ASSERT_FALSE(r.stuck);
    EXPECT_TRUE(r.meetingsCutShort.empty()) << r.meetingsCutShort.front();
    EXPECT_EQ(r.ending, c.ending);
    // The meeting is the last panel before the palace; the meeting panels before it, all
    // caught, are where the corridor scrolled so far.
    ASSERT_GE(r.panels.size(), 3u);
    EXPECT_EQ(r.panels[r.panels.size() - 3], c.meeting);
    EXPECT_EQ(r.panels[r.panels.size() - 2], "UIPalace");
    int earlierMeetings = 0;
    for (std::size_t i = 0; i + 3 < r.panels.size(); ++i)
      for (const char* m : {"UIFight_ Minister", "UIFight_Princess", "UIFight_YellowWaiter"})
        earlierMeetings += r.panels[i] == m;
    EXPECT_GE(earlierMeetings, 4);
  }
}

// The doors wait while the visitor walks in, even with the corridor scrolled nearly to its end,
// and open once his walk-off is over: the palace plays the scene of the meeting just had.
TEST(CorridorDoors, WaitOutOfTheWayUntilTheMeetingIsOver) {
  struct Case {
    const char* panel;
    const char* story;
  };
  for (const Case& c :
       {Case{"UIFight_ Minister", "isCanStory7"}, Case{"UIFight_Princess", "isCanStory9"},
        Case{"UIFight_YellowWaiter", "isCanStory12"}}) {
    SCOPED_TRACE(c.panel);
    const std::string p = std::string("\"/Canvas/") + c.panel + "\"";
    // The corridor has scrolled for 27 s when the visitor comes, and (as after a corridor draw)
    // his walk-off leads to no other meeting: the king walks on to the doors.
    const ScriptRun r = run(runInto("UIFight_BadWaiter", 17.5f) + R"(
destroy /Canvas/UIFight_BadWaiter
set static TimerManager.isHadJudgeGold true
set static TimerManager.isBGGoldMove true
set static TimerManager.isOnce false
wait 27s
load ")" + c.panel + R"("
until field )" + p + R"( UIFight_GoodWaiter.isWaiterBack == true max 20s
expect field static UIStart.isHadDrink == true
until gone ")" + c.panel + R"(" max 30s
until panel UIPalace max 5s
until panel UIStart max 40s
expect pref )" + c.story + R"( == 1
)");
    EXPECT_EQ(r.status, 0) << r.failure();
  }
}

// The yellow waiter counts as met when the king has drunk with him, as the princess and the
// minister do: doors that open during his walk-off lead to a palace scene with him.
TEST(YellowWaiter, IsMetWhenTheKingHasDrunk) {
  const ScriptRun r = run(runInto("UIFight_YellowWaiter", 17.5f) + R"(
until field /Canvas/UIFight_YellowWaiter UIFight_GoodWaiter.isWaiterBack == true max 20s
expect field static UIPalace.isHadMeetYellowWaiter == true
frames 30
call /Canvas/TimerManager TimerManager Door1Open
frames 1
call /Canvas/TimerManager TimerManager Door2Open
until panel UIStart max 60s
expect pref isCanStory12 == 1
)");
  EXPECT_EQ(r.status, 0) << r.failure();
}

// After any drink the king no longer ages, and every guard level keeps his gauge out of sight:
// here the princess's drink, which leaves the gauge's own flag as it was.
TEST(Gauge, StaysHiddenInEveryGuardLevelAfterADrink) {
  for (const char* panel : {"UIFight_BadWaiter", "UIFight_King", "UIFight_GoodWaiter",
                            "UIFight_King1", "UIFight_Wizard", "UIFight_Woman", "UIFight_Clown"}) {
    SCOPED_TRACE(panel);
    const std::string p = std::string("/Canvas/") + panel;
    const ScriptRun r = run(runInto("UIFight_Princess", 17.5f) + R"(
until field /Canvas/UIFight_Princess UIFight_GoodWaiter.isWaiterBack == true max 20s
expect field static UIStart.isHadDrink == true
destroy /Canvas/UIFight_Princess
load )" + panel + R"(
frames 3
dump )" + p + R"(/Gauge/Red
dump )" + p + R"(/Gauge/Gray
)");
    ASSERT_EQ(r.status, 0) << r.failure();
    for (const char* part : {"/Gauge/Red", "/Gauge/Gray"}) {
      const lb::Json d = r.lastDump(p + part);
      ASSERT_TRUE(d.is_object()) << part;
      EXPECT_EQ(d["image"]["color"][3].get<float>(), 0.0f) << part;
    }
  }
}

// The old king of the second king level dies of age without emptying the dungeon: the
// assassins caught before him still lie there in the next capture.
TEST(OldAge, InTheKingLevelKeepsTheSkeletons) {
  // A capture with the gauge run out leads, with this seed, to that old king.
  const ScriptRun r = run(runInto("UIFight_BadWaiter", 0) + R"(
tap
until panel UIFight_YellowOld max 20s
expect field static UIStart.skeleton == 1
until panel UIFight_YellowKingOld max 60s
expect pref isCanStory5 == 1
expect field static UIStart.skeleton == 1
)");
  EXPECT_EQ(r.status, 0) << r.failure();
}

// The bad waiter's old king with no life left cannot look back: a tap just before, exactly in or
// just after the frame in which the waiter arrives catches nobody, and he dies alone.
TEST(OldAge, AnEmptyGaugeIgnoresATapAsTheWaiterArrives) {
  // The waiter arrives in the 87th frame after his panel was made.
  for (int before : {85, 86, 87}) {
    SCOPED_TRACE(before);
    const ScriptRun r =
        run(runInto("UIFight_BadWaiterOld", 0) + "frames " + std::to_string(before) + R"(
tap
frames 3
expect field /Canvas/UIFight_BadWaiterOld UIFight_BadWaiter.isFindKiller == false
expect active /Canvas/UIFight_BadWaiterOld/singleDie
until panel UIFight_WaiterKingOld max 30s
expect pref isCanStory5 == 1
)");
    EXPECT_EQ(r.status, 0) << r.failure();
  }
}

}  // namespace
