// The guard levels' shared core, played through the bad waiter's panels as the menu's run start
// leads into them: the life drain, the aging overlay, the look-back, the capture and the
// next-level choice it makes, the kill and its kill-end, and the old king dying alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/templates/templates.h"
#include "game/startup/game.h"
#include "tests/support/references.h"
#include "tests/support/script_run.h"

namespace {

using lb::Json;

struct Played : lb::test::ScriptRun {
  // The panel a hand-over chose: the one created, or the one it could not build yet (the game
  // then says so and goes to the menu).
  std::string handedOverTo(const std::string& from) const {
    const std::string cannot = "the story cannot go on to ";
    bool entered = false;
    for (const auto& e : events) {
      const std::string ev = e.value("ev", "");
      const bool created = ev == "panel" && e.value("op", "") == "create";
      if (created && e.value("name", "") == from) entered = true;
      if (!entered) continue;
      if (created && e.value("name", "") != from) return e.value("name", "");
      if (ev == "log") {
        const std::string text = e.value("text", "");
        if (text.rfind(cannot, 0) == 0)
          return text.substr(cannot.size(), text.find(';') - cannot.size());
      }
    }
    return "";
  }
  int sounds(const std::string& clip) const {
    int n = 0;
    for (const auto& e : events)
      if (e.value("ev", "") == "sound" && e.value("clip", "") == clip &&
          e.value("op", "") != "stop")
        ++n;
    return n;
  }
};

Played run(const std::string& text) {
  return {lb::test::runScriptText(text)};
}

std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Starts a run from the menu as a player does, then enters `panel` in place of the hero's
// assassin level, with the king's remaining life at `surplus` years.
std::string enter(const std::string& panel, int seed, float surplus = 70,
                  const std::string& setup = "") {
  return "seed " + std::to_string(seed) + "\n" + setup +
         "frames 3\n"
         "call /Canvas/UIStart UIStart ClickStart\n"
         "frames 1\n"
         "destroy /Canvas/UIFight\n"
         "pref float SurplusLife " +
         num(surplus) + "\nload " + panel + "\n";
}

const std::string kBad = "/Canvas/UIFight_BadWaiter";
const std::string kOld = "/Canvas/UIFight_BadWaiterOld";

std::string field(const std::string& path, const std::string& f, const std::string& cmp) {
  return "expect field " + path + " UIFight_BadWaiter." + f + " " + cmp + "\n";
}

// The object paths the panel binds to its level component, read from the game itself.
Json bound(const std::string& panel, const std::vector<std::string>& fields) {
  std::string dump = "dump /Canvas/" + panel;
  for (const auto& f : fields) dump += " UIFight_BadWaiter." + f;
  const Played r = run(enter(panel, 1) + "frames 1\n" + dump + "\n");
  return r.lastDump("/Canvas/" + panel);
}

TEST(GuardLevel, BothBadWaiterPanelsLoadWithEveryReferenceBound) {
  lookback::registerGameClasses();
  lb::World world(lb::test::builtResources());
  for (const std::string name : {"UIFight_BadWaiter", "UIFight_BadWaiterOld"}) {
    SCOPED_TRACE(name);
    std::string err;
    ASSERT_TRUE(world.templates().get(name, &err)) << err;
    lb::Object* panel = world.instantiate(name, nullptr);
    ASSERT_NE(panel, nullptr);
    const std::vector<std::string> unbound = lb::test::unboundReferences(*panel);
    EXPECT_TRUE(unbound.empty()) << unbound.front();
    EXPECT_NE(panel->findChild("singleDie"), nullptr);
    EXPECT_NE(panel->findChild("kingOldDie"), nullptr);
    world.destroy(panel);
    world.runFrame();
  }
}

TEST(GuardLevel, ATapCatchesTheWaiterWithoutSpendingALife) {
  // A tap in the first frames, while the waiter still walks in, already catches him.
  const Played r = run(enter("UIFight_BadWaiter", 3) + "frames 2\ntap\nframes 2\n" +
                       field(kBad, "isFindKiller", "== true") +
                       "expect field static UIStart.skeleton == 0\n"
                       "until gone UIFight_BadWaiter max 20s\n"
                       "dump static UIStart.skeleton\n"
                       "expect pref HeartNum == 15\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  EXPECT_EQ(r.lastDump("static")["UIStart.skeleton"], 1);
  EXPECT_EQ(r.sounds("hit"), 1);
  EXPECT_EQ(r.sounds("kick"), 1);
  EXPECT_EQ(r.sounds("death_music"), 1);
  // A full gauge leads to one of the general rows' guard levels.
  const std::set<std::string> general = {"UIFight_Wizard", "UIFight_Woman", "UIFight_King",
                                         "UIFight_Clown"};
  EXPECT_TRUE(general.count(r.handedOverTo("UIFight_BadWaiter")))
      << r.handedOverTo("UIFight_BadWaiter");
}

TEST(GuardLevel, AnIdleKingIsPoisonedAndTheStoryGoesBackToAnAssassin) {
  struct Case {
    float surplus;
    int hearts;
    std::string next;
  };
  // 8 s of attack after a 2 to 4 s wait drain at most 0.52 x 12.1 years: a king who starts at
  // 70 is still young at the kill, one who starts at 40 is old.
  const std::vector<Case> cases = {
      {70, 15, "UIFight_WaiterKing"}, {40, 15, "UIFight_WaiterKingOld"}, {70, 1, "UIStart"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next + " from " + num(c.surplus));
    const Played r = run(enter("UIFight_BadWaiter", 5, c.surplus,
                               "pref int HeartNum " + std::to_string(c.hearts) + "\n") +
                         "until field " + kBad + " UIFight_BadWaiter.isWin == true max 13s\n" +
                         field(kBad, "isFindKiller", "== false") +
                         "until gone UIFight_BadWaiter max 10s\n"
                         "expect pref HeartNum == " +
                         std::to_string(c.hearts - 1) + "\n");
    ASSERT_EQ(r.status, 0) << r.failure();
    EXPECT_TRUE(r.panelCreated(c.next));
    EXPECT_EQ(r.sounds("kill_blow") + r.sounds("hit"), 1);
  }
}

TEST(GuardLevel, WineAndPoisonFollowTheKillEndAnimation) {
  for (const float surplus : {70.0f, 40.0f}) {
    const bool old = surplus < 50;
    SCOPED_TRACE(old ? "old king" : "young king");
    const Json refs =
        bound("UIFight_BadWaiter", {"wine", "winePosion", "killEndAnimator", "killEndOldAnimator"});
    const std::string wine = refs["UIFight_BadWaiter.wine"];
    const std::string poison = refs["UIFight_BadWaiter.winePosion"];
    const std::string end =
        refs[old ? "UIFight_BadWaiter.killEndOldAnimator" : "UIFight_BadWaiter.killEndAnimator"];
    std::string steps;
    for (int i = 0; i < 150; ++i)
      steps += "frames 1\ndump " + end + "\ndump " + wine + "\ndump " + poison + "\n";
    const Played r = run(enter("UIFight_BadWaiter", 5, surplus) + "until field " + kBad +
                         " UIFight_BadWaiter.isWin == true max 13s\n" + steps);
    // The level reads the kill-end's time before the animation advances in a frame, so what a
    // frame shows follows the time dumped one frame before.
    const float poisonAt = old ? 0.38f : 0.42f;
    float seenTime = -1;  // dumped one frame before the pictures that follow
    float lastTime = -1;
    std::string state;
    int checked = 0;
    for (const auto& e : r.events) {
      if (e.value("ev", "") != "dump") continue;
      const std::string path = e.value("path", "");
      if (path == end) {
        if (lastTime >= 0 && e.contains("animator")) state = e["animator"]["state"];
        seenTime = lastTime;
        lastTime = e.contains("animator") ? e["animator"]["time"].get<float>() : -1;
        continue;
      }
      if (state != (old ? "yellowKillEndOld" : "yellowKillEnd") || seenTime < 0) continue;
      const bool active = e["activeSelf"];
      if (path == wine) {
        EXPECT_EQ(active, seenTime >= 0.25f && seenTime < 0.5f) << "t " << seenTime;
        ++checked;
      } else if (path == poison && seenTime < 1) {
        EXPECT_EQ(active, seenTime >= poisonAt && seenTime < 0.6f) << "t " << seenTime;
        ++checked;
      }
    }
    EXPECT_GT(checked, 40);
  }
}

TEST(GuardLevel, TheLifeDrainsAboutHalfAYearASecondUnlessTheKingHasDrunk) {
  const Played drain = run(enter("UIFight_BadWaiter", 2) +
                           "frames 300\ndump static TimerManager.fillAmount\n"
                           "expect pref SurplusLife < 64.82\nexpect pref SurplusLife > 64.78\n");
  ASSERT_EQ(drain.status, 0) << drain.failure();
  const float fill = drain.lastDump("static")["TimerManager.fillAmount"];
  EXPECT_NEAR(fill, 64.8 / 70, 0.001);

  const Played drunk = run(enter("UIFight_BadWaiter", 2, 20, "") +
                           "set static UIStart.isHadDrink true\nframes 300\n"
                           "expect pref SurplusLife == 70\n"
                           "dump static TimerManager.fillAmount\n");
  ASSERT_EQ(drunk.status, 0) << drunk.failure();
  EXPECT_EQ(drunk.lastDump("static")["TimerManager.fillAmount"], 1);
}

TEST(GuardLevel, TheAgingOverlayShowsOneStageForEachTenthOfLifeLost) {
  const Json refs = bound("UIFight_BadWaiter", {"BreakAll", "BreakAllBack", "hair", "hairBack"});
  const std::vector<std::string> front = refs["UIFight_BadWaiter.BreakAll"];
  const std::vector<std::string> back = refs["UIFight_BadWaiter.BreakAllBack"];
  ASSERT_EQ(front.size(), 9u);
  ASSERT_EQ(back.size(), 9u);
  const std::string hair = refs["UIFight_BadWaiter.hair"];
  const std::string hairBack = refs["UIFight_BadWaiter.hairBack"];
  const float whiteness[9] = {1, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
  for (int k = 0; k <= 9; ++k) {
    SCOPED_TRACE("stage of gauge " + std::to_string(k) + "/10");
    // Two frames in the middle of the tenth (the drain moves the gauge by far less).
    std::string dumps = "frames 2\ndump " + hair + "\ndump " + hairBack + "\n";
    for (int i = 0; i < 9; ++i) dumps += "dump " + front[i] + "\ndump " + back[i] + "\n";
    const Played r = run(enter("UIFight_BadWaiter", 1, (k + 0.5f) * 7) + dumps);
    ASSERT_EQ(r.status, 0) << r.failure();
    auto alpha = [&](const std::string& path) {
      return r.lastDump(path)["image"]["color"][3].get<float>();
    };
    for (int i = 0; i < 9; ++i) {
      const bool picked = k <= 8 && i == 8 - k;
      // The picked wrinkles fade in a tenth of the way each frame: 0.1, then 0.19.
      EXPECT_NEAR(alpha(front[i]), picked ? 0.19 : 0, 0.001) << i;
      EXPECT_EQ(alpha(back[i]), picked ? 1 : 0) << i;
    }
    if (k <= 8) {
      EXPECT_FLOAT_EQ(alpha(hair), whiteness[k]);
      EXPECT_FLOAT_EQ(alpha(hairBack), whiteness[k]);
    } else {
      EXPECT_EQ(alpha(hair), 0);
    }
  }
}

// The gauge at the capture decides where the story goes; a tap in the panel's first frame
// catches the waiter before the life has drained at all.
TEST(GuardLevel, TheNextLevelChoiceFollowsTheGauge) {
  struct Case {
    std::string name;
    float surplus;
    std::string setup;
    std::set<std::string> allowed;
  };
  const std::set<std::string> meetings = {"UIFight_Princess", "UIFight_ Minister",
                                          "UIFight_YellowWaiter"};
  const std::set<std::string> oldKings = {"UIFight_BadWaiterOld", "UIFight_ClownOld",
                                          "UIFight_YellowOld"};
  const std::set<std::string> withGoodWaiter = {"UIFight_GoodWaiter", "UIFight_Woman",
                                                "UIFight_King", "UIFight_Clown"};
  const std::set<std::string> general = {"UIFight_Wizard", "UIFight_Woman", "UIFight_King",
                                         "UIFight_Clown"};
  const std::vector<Case> cases = {
      {"between 0.2 and 0.3", 17.5f, "", meetings},
      {"exactly 0.3", 21, "", withGoodWaiter},
      {"exactly 0.2", 14, "", withGoodWaiter},
      {"below 0.2", 7, "", oldKings},
      {"low but drunk", 17.5f, "set static UIStart.isHadDrink true\n", withGoodWaiter},
      {"good waiter met", 28, "set static TimerManager.isHadMeetingGoodWaiter true\n", general},
      {"win open",
       56,
       "set static TimerManager.isCanWin true\n",
       {"UIFight_Wizard", "UIFight_Win", "UIFight_Clown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> seen;
    for (int seed = 1; seed <= 16; ++seed) {
      const Played r = run(enter("UIFight_BadWaiter", seed, c.surplus) + c.setup +
                           "press\nframes 1\nrelease\n"
                           "until gone UIFight_BadWaiter max 20s\n"
                           "dump static TimerManager.isBGGoldMove TimerManager.isHadJudgeGold "
                           "TimerManager.isHadJudge TimerManager.isOnce "
                           "TimerManager.isHadMeetingGoodWaiter\n");
      ASSERT_EQ(r.status, 0) << r.failure();
      const std::string next = r.handedOverTo("UIFight_BadWaiter");
      EXPECT_TRUE(c.allowed.count(next)) << "seed " << seed << ": " << next;
      seen.insert(next);
      const Json flags = r.lastDump("static");
      // The minister is always met in the golden corridor; the other two meetings draw for it.
      if (next == "UIFight_ Minister") {
        EXPECT_EQ(flags["TimerManager.isBGGoldMove"], true);
        EXPECT_EQ(flags["TimerManager.isHadJudgeGold"], true);
      }
      if (flags["TimerManager.isBGGoldMove"] == true && next != "UIFight_ Minister") {
        EXPECT_EQ(flags["TimerManager.isOnce"], false);
      }
      if (!meetings.count(next)) {
        EXPECT_EQ(flags["TimerManager.isBGGoldMove"], false) << next;
      }
      if (next == "UIFight_Win") {
        EXPECT_EQ(flags["TimerManager.isHadJudge"], false);
      }
      EXPECT_EQ(flags["TimerManager.isHadMeetingGoodWaiter"] == true,
                next == "UIFight_GoodWaiter" || c.name == "good waiter met");
    }
    EXPECT_GE(seen.size(), 2u) << "sixteen draws always chose the same panel";
  }
}

TEST(GuardLevel, TheOldKingWithNoLifeLeftIgnoresTapsAndDiesAlone) {
  const Played r =
      run(enter("UIFight_BadWaiterOld", 4, 0) + "tap\nframes 3\ntap\n" + "expect field " + kOld +
          " UIFight_BadWaiter.isFindKiller == false\n" + "until field " + kOld +
          " UIFight_BadWaiter.isHadPlaySingleKing == true max 5s\n" + "expect active " + kOld +
          "/singleDie\n"
          "tap\nframes 2\n" +
          "expect field " + kOld +
          " UIFight_BadWaiter.isFindKiller == false\n"
          "until active " +
          kOld +
          "/kingOldDie max 10s\n"
          "expect inactive " +
          kOld +
          "/singleDie\n"
          "until gone UIFight_BadWaiterOld max 10s\n"
          "expect pref isCanStory5 == 1\n"
          "expect pref HeartNum == 14\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  EXPECT_TRUE(r.panelCreated("UIFight_WaiterKingOld"));
  EXPECT_EQ(r.sounds("hit"), 0);
}

TEST(GuardLevel, AnUnreadableStoredLifeStartsTheKingAfresh) {
  const Played r =
      run(enter("UIFight_BadWaiter", 1) + "destroy " + kBad +
          "\nframes 1\npref string SurplusLife young\nload UIFight_BadWaiter\nframes 2\n"
          "expect pref SurplusLife > 69.9\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  bool logged = false;
  for (const auto& e : r.events)
    if (e.value("ev", "") == "log" && e.value("text", "").find("SurplusLife") != std::string::npos)
      logged = true;
  EXPECT_TRUE(logged);
}

}  // namespace
