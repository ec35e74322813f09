// The good waiter and the four meetings played through scenario scripts: the drink scenes, the
// walk-off and where it leads, the meeting count and the golden corridor, the next-level choice
// after a capture, and the way through the corridor's doors to the palace.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/templates/templates.h"
#include "game/startup/game.h"
#include "tests/support/references.h"
#include "tests/support/script_run.h"

namespace {

const std::vector<std::string> kPanels = {"UIFight_GoodWaiter", "UIFight_Princess",
                                          "UIFight_ Minister", "UIFight_YellowWaiter",
                                          "UIFight_Freak"};

struct ScriptRun : lb::test::ScriptRun {
  // The panels the game set out to create, in order, from frame `from` on: those created and
  // those whose template this build does not have yet (reported, and followed by the menu).
  std::vector<std::string> created(int64_t from = 0) const {
    static const std::string kMissing = "no template named '";
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e["frame"].get<int64_t>() < from) continue;
      const std::string ev = e.value("ev", "");
      if (ev == "panel" && e.value("op", "") == "create") out.push_back(e.value("name", ""));
      const std::string text = e.value("text", "");
      if (ev == "error" && text.rfind(kMissing, 0) == 0)
        out.push_back(
            text.substr(kMissing.size(), text.find('\'', kMissing.size()) - kMissing.size()));
    }
    return out;
  }
  int64_t firstFrame(const std::string& ev, const std::string& key,
                     const std::string& value) const {
    for (const auto& e : events)
      if (e.value("ev", "") == ev && e.value(key, "") == value && e.value("op", "") != "destroy")
        return e["frame"].get<int64_t>();
    return -1;
  }
  int64_t destroyed(const std::string& panel) const {
    for (const auto& e : events)
      if (e.value("ev", "") == "panel" && e.value("op", "") == "destroy" &&
          e.value("name", "") == panel)
        return e["frame"].get<int64_t>();
    return -1;
  }
  bool logged(const std::string& prefix) const {
    for (const auto& e : events)
      if (e.value("ev", "") == "log" && e.value("text", "").rfind(prefix, 0) == 0) return true;
    return false;
  }
  // The last dump of an object.
};

ScriptRun run(const std::string& text) {
  return {lb::test::runScriptText(text)};
}

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

std::string at(const std::string& panel, const std::string& child = "") {
  return quoted("/Canvas/" + panel + (child.empty() ? "" : "/" + child));
}

// Boots, begins a run with the menu's start button, puts the panel in place of the assassin
// level the button created, and runs `after` straight after loading it (before its first frame).
// `before` runs after the start button, so it may change the run's flags and the stored life.
std::string enter(const std::string& panel, int seed, const std::string& before = "",
                  const std::string& after = "") {
  return "seed " + std::to_string(seed) +
         "\n"
         "frames 3\n"
         "call /Canvas/UIStart UIStart ClickStart\n"
         "destroy /Canvas/UIFight\n" +
         before + "load " + quoted(panel) + "\n" + after;
}

std::string field(const std::string& panel, const std::string& f) {
  return "field " + at(panel) + " UIFight_GoodWaiter." + f;
}

// Leaves the visitor alone until his drink is over and he walks off.
std::string untilWalkOff(const std::string& panel) {
  return "until " + field(panel, "isWaiterBack == true") + " max 20s\n";
}

TEST(Meetings, EveryPanelLoadsWithEveryReferenceBound) {
  lookback::registerGameClasses();
  lb::World world(lb::test::builtResources());
  const std::set<std::string> withDoorSensor = {"UIFight_Princess", "UIFight_ Minister",
                                                "UIFight_YellowWaiter"};
  for (const std::string& name : kPanels) {
    SCOPED_TRACE(name);
    std::string err;
    ASSERT_TRUE(world.templates().get(name, &err)) << err;
    lb::Object* panel = world.instantiate(name, nullptr);
    ASSERT_NE(panel, nullptr);
    int levels = 0, sensors = 0;
    std::function<void(lb::Object&)> visit = [&](lb::Object& o) {
      for (const auto& c : o.components()) {
        if (c->classInfo().name == "UIFight_GoodWaiter") ++levels;
        if (c->classInfo().name == "KingWinController") ++sensors;
      }
      for (const auto& ch : o.children()) visit(*ch);
    };
    visit(*panel);
    EXPECT_EQ(levels, 1);
    // A door sensor on the good waiter or the freak would open the palace over a live level.
    EXPECT_EQ(sensors, withDoorSensor.count(name) ? 1 : 0);
    const std::vector<std::string> unbound = lb::test::unboundReferences(*panel);
    EXPECT_TRUE(unbound.empty()) << unbound.front();
    world.destroy(panel);
    world.runFrame();
  }
}

TEST(Meetings, EachMeetingIsCountedAndTheFourthLiesInTheGoldenCorridor) {
  struct Case {
    std::string panel;
    int before;
    int after;
    bool corridor;  // shown and scrolling, and no further meeting may follow
  };
  const std::vector<Case> cases = {
      {"UIFight_Princess", 0, 1, false},    {"UIFight_ Minister", 2, 3, false},
      {"UIFight_YellowWaiter", 3, 4, true}, {"UIFight_Freak", 3, 4, true},
      {"UIFight_Princess", 5, 6, true},     {"UIFight_GoodWaiter", 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel + " after " + std::to_string(c.before));
    const std::string b = c.corridor ? "true" : "false";
    const ScriptRun r =
        run(enter(c.panel, 1,
                  "set static TimerManager.stopGameCount " + std::to_string(c.before) + "\n") +
            "frames 2\n"
            "expect field static TimerManager.stopGameCount == " +
            std::to_string(c.after) +
            "\n"
            "expect field static TimerManager.isOnce == " +
            (c.corridor ? "false" : "true") +
            "\n"
            "expect field static TimerManager.isBGGoldMove == " +
            b + "\n" +
            (c.corridor ? "expect active /Canvas/bgAllGolden\n" + std::string("expect inactive ") +
                              at(c.panel, "Street") + "\n"
                        : "expect inactive /Canvas/bgAllGolden\n" + std::string("expect active ") +
                              at(c.panel, "Street") + "\n"));
    ASSERT_EQ(r.status, 0) << r.failure();
  }
}

// A look-back in the very first frame keeps the stored life exactly as it was, so the gauge
// the choice reads is the stored life over 70.
std::string capturedAt(const std::string& panel, int seed, const std::string& life,
                       const std::string& before = "") {
  // The hand-over adds the caught visitor to the run's skeletons (the start button set none).
  return enter(panel, seed, before + "pref float SurplusLife " + life + "\n", "tap\n") +
         "until field static UIStart.skeleton == 1 max 20s\nframes 2\n";
}

TEST(Meetings, ACaptureAtAGaugeOfExactlyATenthOrThreeTenthsTakesThePanelsOwnRows) {
  // Each panel's own ways on after a capture (the meetings' and the old kings' rows excluded).
  struct Case {
    std::string panel;
    std::set<std::string> own;
  };
  const std::vector<Case> cases = {
      {"UIFight_GoodWaiter",
       {"UIFight_BadWaiter", "UIFight_Woman", "UIFight_King", "UIFight_Clown"}},
      {"UIFight_Princess", {"UIFight_Wizard", "UIFight_ Minister", "UIFight_Freak"}},
      {"UIFight_Freak", {"UIFight_YellowWaiter", "UIFight_ Minister"}},
      {"UIFight_YellowWaiter", {"UIFight_ Minister"}},
      {"UIFight_ Minister", {"UIFight_ Minister", "UIFight_Freak"}},
  };
  // 14 and 21 of 70 are exactly 0.2 and 0.3 in the gauge's single precision.
  for (const Case& c : cases)
    for (const char* life : {"14", "21"})
      for (int seed : {1, 2}) {
        SCOPED_TRACE(c.panel + " at " + life + " seed " + std::to_string(seed));
        const ScriptRun r = run(capturedAt(c.panel, seed, life));
        ASSERT_EQ(r.status, 0) << r.failure();
        const int64_t handOver = r.destroyed(c.panel);
        ASSERT_GE(handOver, 0);
        const std::vector<std::string> next = r.created(handOver);
        ASSERT_FALSE(next.empty());
        EXPECT_TRUE(c.own.count(next.front())) << next.front();
        EXPECT_FALSE(r.logged("the story cannot go on to any panel")) << "a gauge without a row";
      }
}

TEST(Meetings, ACaptureBetweenATenthAndThreeTenthsLeadsToAMeeting) {
  const std::set<std::string> meetings = {"UIFight_Princess", "UIFight_ Minister",
                                          "UIFight_YellowWaiter"};
  std::set<std::string> seen;
  for (int seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const ScriptRun r = run(capturedAt("UIFight_GoodWaiter", seed, "17.5"));
    ASSERT_EQ(r.status, 0) << r.failure();
    const std::vector<std::string> next = r.created(r.destroyed("UIFight_GoodWaiter"));
    ASSERT_FALSE(next.empty());
    EXPECT_TRUE(meetings.count(next.front())) << next.front();
    seen.insert(next.front());
  }
  EXPECT_GE(seen.size(), 2u) << "the draw always picked the same meeting";
}

TEST(Meetings, TheCapturesHandOverPutsTheCorridorAwayUntilTheFourthMeeting) {
  struct Case {
    int count;
    bool corridorStays;
  };
  for (const Case c : {Case{2, false}, Case{4, true}}) {
    SCOPED_TRACE(c.count);
    // The princess started the corridor; the capture decides whether it stays.
    const ScriptRun r = run(
        capturedAt("UIFight_Princess", 3, "49",
                   "set static TimerManager.stopGameCount " + std::to_string(c.count - 1) +
                       "\nset static TimerManager.isHadJudgeGold true\n"
                       "set static TimerManager.isBGGoldMove true\n") +
        "expect field static TimerManager.isOnce == " + (c.corridorStays ? "false" : "true") +
        "\n" + (c.corridorStays ? "expect active" : "expect inactive") + " /Canvas/bgAllGolden\n");
    ASSERT_EQ(r.status, 0) << r.failure();
  }
}

TEST(Meetings, TheGoodWaitersDrinkKeepsTheKingYoungAndOpensTheWayToTheWin) {
  const std::string p = "UIFight_GoodWaiter";
  const ScriptRun r =
      run(enter(p, 5, "pref float SurplusLife 42\n") + untilWalkOff(p) +
          "expect field static UIStart.isHadDrink == true\n"
          "expect field static UIStart.isHaveLoadRed == false\n"
          "expect field static TimerManager.isCanWin == false\n"
          // A tap during the walk-off does nothing.
          "tap\nframes 5\n"
          "expect " +
          field(p, "isFindKiller == false") + "\nwait 2s\ndump " + at(p, "Gauge/Red") + "\ndump " +
          at(p, "Gauge/Gray") + "\nuntil gone " + quoted(p) +
          " max 20s\n"
          "expect field static TimerManager.isCanWin == true\n"
          "expect field static TimerManager.isHadJudge == true\n"
          "expect field static UIStart.isCanPlay == true\n"
          "expect pref SurplusLife == 70\n"
          "expect pref HeartNum == 15\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  // The walk-off holds the gauge full, and the drink has faded it out to nothing: no faint
  // gauge stays on the wall.
  for (const char* part : {"Gauge/Red", "Gauge/Gray"}) {
    const lb::Json d = r.lastDump("/Canvas/" + p + "/" + part);
    ASSERT_TRUE(d.contains("image")) << part;
    EXPECT_EQ(d["image"]["color"][3].get<double>(), 0.0) << part;
    if (std::string(part) == "Gauge/Red") {
      EXPECT_EQ(d["image"]["fill"].get<double>(), 1.0);
    }
  }
  const std::vector<std::string> next = r.created(r.destroyed(p));
  ASSERT_FALSE(next.empty());
  EXPECT_TRUE(next.front() == "UIFight_Woman" || next.front() == "UIFight_Wizard") << next.front();
}

TEST(Meetings, TheFreaksDrinkEndsTheRunInTheFreakRoom) {
  const std::string p = "UIFight_Freak";
  const ScriptRun r = run(enter(p, 2, "pref float SurplusLife 30\n") + "until gone " + quoted(p) +
                          " max 20s\nframes 2\n" +
                          "expect panel UIFreakRoom\n"
                          "expect pref isCanStory6 == 1\n"
                          "expect pref HeartNum == 14\n"
                          // The room returns to the menu by itself.
                          "until panel UIStart max 14s\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  // The freak never walks off: the drink ends his panel at once.
  EXPECT_EQ(r.created(r.destroyed(p)).front(), "UIFreakRoom");
}

TEST(Meetings, AWalkOffHandsOverOnlyWhileAnotherMeetingMayFollow) {
  struct Case {
    std::string panel;
    bool once;
    std::set<std::string> next;  // empty: the panel waits for the corridor's doors
    std::string metFlag;
  };
  const std::vector<Case> cases = {
      {"UIFight_Princess",
       true,
       {"UIFight_ Minister", "UIFight_Freak", "UIFight_YellowWaiter"},
       "isHadMeetPrincess"},
      {"UIFight_Princess", false, {}, "isHadMeetPrincess"},
      {"UIFight_YellowWaiter",
       true,
       {"UIFight_ Minister", "UIFight_Princess"},
       "isHadMeetYellowWaiter"},
      {"UIFight_YellowWaiter", false, {}, "isHadMeetYellowWaiter"},
      // The minister never hands over.
      {"UIFight_ Minister", true, {}, "isHadMeetMinister"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel + (c.once ? " once" : " not once"));
    const std::string once = c.once ? "true" : "false";
    const std::string ending = c.next.empty()
                                   ? "wait 12s\nexpect panel " + quoted(c.panel) + "\n"
                                   : "until gone " + quoted(c.panel) +
                                         " max 15s\nframes 2\nexpect pref SurplusLife == 70\n";
    const ScriptRun r =
        run(enter(c.panel, 4, "pref float SurplusLife 49\n") +
            "frames 1\nset static TimerManager.isOnce " + once + "\n" + untilWalkOff(c.panel) +
            "expect field static UIStart.isHadDrink == true\n" + ending +
            "expect field static UIPalace." + c.metFlag + " == true\n");
    ASSERT_EQ(r.status, 0) << r.failure();
    const int64_t handOver = r.destroyed(c.panel);
    if (c.next.empty()) {
      // Nothing follows the panel (the run's end removes it with everything else).
      EXPECT_EQ(r.created(r.firstFrame("panel", "name", c.panel) + 1).size(), 0u);
    } else {
      const std::vector<std::string> next = r.created(handOver);
      ASSERT_FALSE(next.empty());
      EXPECT_TRUE(c.next.count(next.front())) << next.front();
    }
  }
}

TEST(Meetings, AMeetingAlreadyHeldIsNotHeldAgain) {
  // Once the yellow waiter has been met, the princess's walk-off leads to the minister or the
  // freak, and once the princess has been met, the yellow waiter's leads to the minister.
  struct Case {
    std::string panel;
    std::string met;
    std::set<std::string> next;
  };
  const std::vector<Case> cases = {
      {"UIFight_Princess", "isHadMeetYellowWaiter", {"UIFight_ Minister", "UIFight_Freak"}},
      {"UIFight_YellowWaiter", "isHadMeetPrincess", {"UIFight_ Minister"}},
  };
  for (const Case& c : cases)
    for (int seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(c.panel + " seed " + std::to_string(seed));
      const ScriptRun r =
          run(enter(c.panel, seed,
                    "pref float SurplusLife 49\nset static UIPalace." + c.met + " true\n") +
              "until gone " + quoted(c.panel) + " max 25s\nframes 2\n");
      ASSERT_EQ(r.status, 0) << r.failure();
      const std::vector<std::string> next = r.created(r.destroyed(c.panel));
      ASSERT_FALSE(next.empty());
      EXPECT_TRUE(c.next.count(next.front())) << next.front();
    }
}

TEST(Meetings, AnOldKingDrinksTheOldScene) {
  struct Case {
    std::string panel;
    std::string life;
    std::string state;  // the drink scene's state once it has begun
  };
  const std::vector<Case> cases = {
      {"UIFight_Princess", "30", "princessEndOld"},
      {"UIFight_ Minister", "30", "ministerEndOld"},
      {"UIFight_YellowWaiter", "30", "yellowWaiterOldEnd"},
      {"UIFight_Princess", "42", "yellowKillEnd"},
      {"UIFight_GoodWaiter", "30", "yellowKillEnd"},
      {"UIFight_Freak", "30", "yellowKillEnd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel + " at " + c.life);
    const ScriptRun r = run(enter(c.panel, 6, "pref float SurplusLife " + c.life + "\n") +
                            "until " + field(c.panel, "isWin == true") + " max 12s\nframes 2\n" +
                            "expect state " + at(c.panel, "KillEnd") + " " + c.state + "\n");
    ASSERT_EQ(r.status, 0) << r.failure();
  }
}

}  // namespace

namespace {

// From the menu's run start: the bad waiter is caught with the king's life at a quarter, the
// choice sends the king to the minister (this seed's draw), the minister's drink leaves his
// panel waiting, the corridor's door reaches the king, the doors open one after the other and
// the palace plays the minister's scene to its end: story 7, one life, the menu.
TEST(Meetings, FromTheRunStartThroughTheMinisterAndThePalaceBackToTheMenu) {
  const std::string m = "UIFight_ Minister";
  const ScriptRun r = run(capturedAt("UIFight_BadWaiter", 2, "17.5") + "expect panel " + quoted(m) +
                          "\nexpect active /Canvas/bgAllGolden\n" + untilWalkOff(m) +
                          "wait 12s\nexpect panel " + quoted(m) +
                          "\nexpect field static UIPalace.isHadMeetMinister == true\n"
                          "until field static TimerManager.isBGGoldMove == false max 40s\n"
                          "expect panel " +
                          quoted(m) + "\nuntil gone " + quoted(m) +
                          " max 3s\n"
                          "expect active /Canvas/BlackBG\n"
                          "expect inactive /Canvas/bgAllGolden\n"
                          "until panel UIPalace max 3s\n"
                          "expect nopref isCanStory7\n"
                          "until panel UIStart max 30s\n"
                          "expect gone UIPalace\n"
                          "expect pref isCanStory7 == 1\n"
                          "expect pref HeartNum == 14\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  // The first door removed the meeting before the second opened the palace.
  const int64_t firstDoor = r.destroyed(m);
  const int64_t palace = r.firstFrame("panel", "name", "UIPalace");
  ASSERT_GE(firstDoor, 0);
  ASSERT_GE(palace, 0);
  EXPECT_GT(palace, firstDoor);
  for (const auto& e : r.events) EXPECT_NE(e.value("ev", ""), "error") << e.dump();
}

}  // namespace
