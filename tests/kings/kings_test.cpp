// The king levels played through scenario scripts: the catch draw, the freeze and the let-go,
// the walk to the palace gate, the old king's end and the kill-end's way back to an assassin.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/templates/templates.h"
#include "game/levels/guard_level.h"
#include "game/startup/game.h"
#include "tests/support/references.h"
#include "tests/support/script_run.h"

namespace {

struct ScriptRun : lb::test::ScriptRun {
  int count(const std::string& ev, const std::string& key, const std::string& value) const {
    int n = 0;
    for (const auto& e : events)
      if (e.value("ev", "") == ev && e.contains(key) && e[key].is_string() && e[key] == value) ++n;
    return n;
  }
  int sounds(const std::string& clip) const {
    int n = 0;
    for (const auto& e : events)
      if (e.value("ev", "") == "sound" && e.value("clip", "") == clip &&
          e.value("op", "") != "stop")
        ++n;
    return n;
  }
  bool created(const std::string& panel) const {
    for (const auto& e : events)
      if (e.value("ev", "") == "panel" && e.value("op", "") == "create" &&
          e.value("name", "") == panel)
        return true;
    return false;
  }
  // The item codes sent to the host, in order.
  std::vector<int> items() const {
    std::vector<int> out;
    for (const auto& e : events)
      if (e.value("ev", "") == "host" &&
          e.value("method", "") == "VantorSendToAndroidWithItemInfo" &&
          e["args"][0].get<int>() != 0)  // the menu's, at start-up
        out.push_back(e["args"][0].get<int>());
    return out;
  }
  bool logged(const std::string& text) const { return count("log", "text", text) > 0; }
};

ScriptRun run(const std::string& text) {
  return {lb::test::runScriptText(text)};
}

// Boots and enters the panel as a level hand-over does (the run flags set, the menu gone).
std::string enter(const std::string& panel, int seed, const std::string& before = "") {
  return "seed " + std::to_string(seed) + "\n" + before +
         "frames 3\n"
         "set static UIStart.isCanPlay true\n"
         "set static UIStart.isStartPlay true\n"
         "destroy /Canvas/UIStart\n"
         "load " +
         panel + "\n";
}

std::string path(const std::string& panel) {
  return "/Canvas/" + panel;
}

// Waits until the assassin has begun his attack and is in his attack pose.
std::string untilAttack(const std::string& panel, const std::string& cls) {
  return "until field " + path(panel) + " " + cls + ".isKillerAttack == true max 8s\nframes 2\n";
}

struct KingPanel {
  std::string name;
  std::string cls;
};

const std::vector<KingPanel> kPanels = {{"UIFight_King", "UIFight_king"},
                                        {"UIFight_YellowOld", "UIFight_king"},
                                        {"UIFight_Win", "UIFight_king"},
                                        {"UIFight_King1", "UIFight_king1"},
                                        {"UIFight_King2", "UIFight_king1"}};

int countComponents(lb::Object& o, const std::string& cls) {
  int n = 0;
  for (const auto& c : o.components())
    if (c->classInfo().name == cls) ++n;
  for (const auto& ch : o.children()) n += countComponents(*ch, cls);
  return n;
}

TEST(KingPanels, LoadWithEveryReferenceBoundAndTheDoorSensorOnlyOnTheWayToTheGate) {
  lookback::registerGameClasses();
  lb::World world(lb::test::builtResources());
  for (const KingPanel& p : kPanels) {
    SCOPED_TRACE(p.name);
    std::string err;
    ASSERT_TRUE(world.templates().get(p.name, &err)) << err;
    lb::Object* panel = world.instantiate(p.name, nullptr);
    ASSERT_NE(panel, nullptr);
    const std::vector<std::string> unbound = lb::test::unboundReferences(*panel);
    EXPECT_TRUE(unbound.empty()) << unbound.front();
    EXPECT_EQ(countComponents(*panel, p.cls), 1);
    // A door sensor on any other king would open the win (or the palace) over a live level.
    EXPECT_EQ(countComponents(*panel, "KingWinController"), p.name == "UIFight_Win" ? 1 : 0);
    world.destroy(panel);
    world.runFrame();
  }
  std::string err;
  ASSERT_TRUE(world.templates().get("BGAll", &err)) << err;
  lb::Object* strip = world.instantiate("BGAll", nullptr);
  ASSERT_NE(strip, nullptr);
  lb::Object* door = strip->findChild("pos");
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->tag(), "Door");
  EXPECT_EQ(countComponents(*door, "BoxCollider"), 1);
}

TEST(CatchDraw, LateInTheAttackAHundredDrawsInAHundredAndOneCatchEarlyForty) {
  struct Case {
    float attackTime;
    int catches;  // of the 101 draws
  };
  for (const Case c : {Case{0, 40}, Case{0.2f, 40}, Case{0.4f, 40}, Case{0.41f, 100},
                       Case{0.9f, 100}, Case{5, 100}}) {
    SCOPED_TRACE(c.attackTime);
    int n = 0;
    for (int w = 0; w <= 100; ++w) n += CatchDrawLevel::catchDrawCatches(c.attackTime, w);
    EXPECT_EQ(n, c.catches);
  }
  EXPECT_FALSE(CatchDrawLevel::catchDrawCatches(0.9f, 100));
  EXPECT_TRUE(CatchDrawLevel::catchDrawCatches(0.4f, 61));
  EXPECT_FALSE(CatchDrawLevel::catchDrawCatches(0.4f, 60));
}

// Over many seeds the king looks back again and again, each time two frames into the attack
// (early) or one second in (late), until a draw catches the assassin.
TEST(CatchDraw, OddsMeasuredOverSeededLookBacksInBothHalvesOfTheAttack) {
  struct Case {
    std::string panel;
    std::string cls;
    std::string delay;  // from the attack's first frame to the tap
    double low, high;   // the share of look-backs that catch
  };
  const std::vector<Case> cases = {{"UIFight_King", "UIFight_king", "frames 1", 0.32, 0.48},
                                   {"UIFight_King", "UIFight_king", "wait 1s", 0.95, 1.0},
                                   {"UIFight_King1", "UIFight_king1", "frames 1", 0.32, 0.48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel + " " + c.delay);
    int looks = 0, catches = 0, earlyLogs = 0;
    for (int seed = 1; seed <= 120; ++seed) {
      std::string text = enter(c.panel, seed);
      // A catch ends the script (status 1) before the next guard level could take the taps.
      for (int i = 0; i < 6; ++i)
        text += "expect field " + path(c.panel) + " " + c.cls + ".isFindKiller == false\n" +
                untilAttack(c.panel, c.cls) + c.delay + "\ntap\nframes 3\n";
      const ScriptRun r = run(text);
      looks += r.sounds("hehe");
      catches += r.sounds("hit");
      earlyLogs += r.count("log", "text", "国王看到了");
    }
    ASSERT_GE(looks, 120);
    const double share = static_cast<double>(catches) / looks;
    std::printf("%s, tap %s into the attack: %d catches in %d look-backs (%.3f)\n", c.panel.c_str(),
                c.delay.c_str(), catches, looks, share);
    EXPECT_GE(share, c.low) << catches << " of " << looks;
    EXPECT_LE(share, c.high) << catches << " of " << looks;
    // The second king level writes down every early catch; the king level never does.
    EXPECT_EQ(earlyLogs, c.cls == "UIFight_king1" ? catches : 0);
  }
}

TEST(KingLevel, ALookBackBeforeTheAttackOnlyFreezesTheAssassin) {
  for (const KingPanel& p : {kPanels[0], kPanels[3]}) {
    SCOPED_TRACE(p.name);
    const std::string at = path(p.name);
    const ScriptRun r =
        run(enter(p.name, 3) + "frames 20\npress\nframes 3\n" + "expect active " + at +
            "/KillerAll/Stand\nexpect active " + at + "/King/LookBack\n" + "expect field " + at +
            " " + p.cls + ".isMusicMove == true\n" + "dump " + at + "/KillerAll/Stand/Note1\n" +
            "frames 30\ndump " + at + "/KillerAll/Stand/Note1\n" + "release\nframes 2\n" +
            "expect inactive " + at + "/KillerAll/Stand\nexpect inactive " + at +
            "/King/LookBack\n" + "expect field " + at + " " + p.cls + ".isKillerAttack == false\n");
    ASSERT_EQ(r.status, 0) << r.failure();
    EXPECT_EQ(r.sounds("hit"), 0);
    EXPECT_EQ(r.sounds("hehe"), 1);
    const auto notes = r.dumps(at + "/KillerAll/Stand/Note1");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NEAR(notes[1]["pos"][1].get<double>() - notes[0]["pos"][1].get<double>(), 30, 0.01);
  }
}

TEST(KingLevel, TheKingTurnsBackOnTheReleaseOrTwoSecondsAfterTheLookBack) {
  const std::string at = path("UIFight_King");
  const std::string arrived =
      enter("UIFight_King", 23) + "until field " + at + " UIFight_king.isArrival == true max 5s\n" +
      // This seed's assassin waits nearly 4 s: the look-back comes before his attack.
      "expect field " + at + " UIFight_king.isKillerAttack == false\n";
  // Held: frozen for 2 s, then the king turns back by himself with the finger still down.
  const ScriptRun held =
      run(arrived + "press\nframes 60\nexpect active " + at + "/KillerAll/Stand\n" +
          "frames 2\nexpect inactive " + at + "/KillerAll/Stand\nexpect inactive " + at +
          "/King/LookBack\nexpect field " + at + " UIFight_king.isShouldGo == false\n" +
          "release\nframes 2\n");
  ASSERT_EQ(held.status, 0) << held.failure();
  // Tapped: back at once on the release, the hero group put back in his place; the let-go still
  // fires 2 s after the look-back and starts the attack delay over again.
  const ScriptRun tapped =
      run(arrived + "tap\nframes 2\n" + "expect inactive " + at + "/KillerAll/Stand\n" + "dump " +
          at + "/KillerAll\n" + "frames 55\nexpect field " + at + " UIFight_king.timer > 1.7\n" +
          "frames 6\nexpect field " + at + " UIFight_king.timer < 0.2\n" + "expect field " + at +
          " UIFight_king.isShouldGo == false\n");
  ASSERT_EQ(tapped.status, 0) << tapped.failure();
  const lb::Json group = tapped.lastDump(at + "/KillerAll");
  EXPECT_EQ(group["pos"][0].get<double>(), 135);
  EXPECT_EQ(group["pos"][1].get<double>(), -8);
  EXPECT_EQ(tapped.sounds("hehe"), 1);
}

TEST(KingLevel, TheWalkToTheGateNeverCatchesAndEndsInTheWinScreen) {
  const std::string at = path("UIFight_Win");
  std::string text = enter("UIFight_Win", 6, "") +
                     "set static TimerManager.isCanWin true\n"
                     "set static TimerManager.isHadJudge false\n";
  // Every look-back comes late in an attack, where the king level would almost always catch.
  for (int i = 0; i < 3; ++i) text += untilAttack("UIFight_Win", "UIFight_king") + "wait 1s\ntap\n";
  text +=
      "until field static TimerManager.isWin == true max 20s\n"
      "dump /Canvas/BGAll\n"
      "until state " +
      at +
      "/King kingWalkingIn max 2\n"
      "until panel UIGameWin max 5s\n"
      "expect gone UIFight_Win\n"
      "until active /Canvas/UIGameWin/button_en max 60s\n"
      "click /Canvas/UIGameWin/button_en\n"
      "frames 2\n"
      "expect pref isCanStory2 == 1\n"
      "expect panel UIStart\n"
      // The next run walks to the gate from the start of the strip again, or its first
      // "UIFight_Win" would stand at the gate from its first frame.
      "frames 2\n"
      "call /Canvas/UIStart UIStart ClickStart\n"
      "frames 1\n"
      "dump /Canvas/BGAll\n";
  const ScriptRun r = run(text);
  ASSERT_EQ(r.status, 0) << r.failure();
  EXPECT_EQ(r.sounds("hehe"), 3);
  EXPECT_EQ(r.sounds("hit"), 0);
  // The gate's trigger meets the king after 15 s of walking: 450 frames of 2 units from x 103.
  const std::vector<lb::Json> strips = r.dumps("/Canvas/BGAll");
  ASSERT_EQ(strips.size(), 2u);
  EXPECT_NEAR(strips[0]["pos"][0].get<double>(), 103 - 900, 6);
  EXPECT_EQ(strips[1]["pos"][0].get<double>(), 103);
}

TEST(KingLevel, TheKillEndLeadsBackToAnAssassinLevelByTheKingsAge) {
  struct Case {
    std::string panel;
    std::string cls;
    std::string fill;  // the gauge as the blow falls
    int hearts;
    std::string next;
    bool canWinAfter;  // set before the kill
  };
  const std::vector<Case> cases = {
      {"UIFight_King", "UIFight_king", "0.5", 15, "UIFight_YellowKingOldHammer", false},
      {"UIFight_King", "UIFight_king", "0.51", 15, "UIFight_YellowKing", false},
      {"UIFight_King", "UIFight_king", "0.9", 1, "UIStart", false},
      {"UIFight_King1", "UIFight_king1", "0.5", 15, "UIFight_YellowKingOldHammer", true},
      {"UIFight_King1", "UIFight_king1", "0.51", 15, "UIFight_YellowKing", true},
      {"UIFight_King2", "UIFight_king1", "0.3", 1, "UIStart", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel + " at " + c.fill);
    const std::string at = path(c.panel);
    const ScriptRun r =
        run(enter(c.panel, 8, "pref int HeartNum " + std::to_string(c.hearts) + "\n") +
            "set static TimerManager.isCanWin true\nset static UIStart.skeleton 3\n" +
            untilAttack(c.panel, c.cls) + "set " + at + " " + c.cls + ".timer 8.5\n" + "set " + at +
            "/Gauge/Red Image.fillAmount " + c.fill + "\n" + "frames 1\nexpect field " + at + " " +
            c.cls + ".isWin == true\n" + "until gone " + c.panel + " max 6s\n" +
            "expect field static UIStart.skeleton == 0\n" +
            "expect field static TimerManager.isCanWin == " + (c.canWinAfter ? "true" : "false") +
            "\n" + "expect pref HeartNum == " + std::to_string(c.hearts - 1) + "\n");
    ASSERT_EQ(r.status, 0) << r.failure();
    EXPECT_TRUE(r.created(c.next));
    // No item code at the kill; the screen tip tells the host which level this is.
    EXPECT_EQ(r.items(), (std::vector<int>{c.cls == "UIFight_king" ? 42 : 2}));
  }
}

TEST(KingLevel, TheOldKingCannotCatchAndDiesAloneOfOldAge) {
  const std::string at = path("UIFight_YellowOld");
  // A gauge below 0.1: the assassin waits, taps only freeze, and the life runs out.
  const ScriptRun r =
      run(enter("UIFight_YellowOld", 9, "pref float SurplusLife 3\n") +
          "wait 3.5s\ntap\nframes 3\nexpect field " + at + " UIFight_king.isMusicMove == false\n" +
          "until field " + at + " UIFight_king.isHadPlaySingleKing == true max 10s\n" +
          "expect active " + at + "/singleking\n" + "until active " + at + "/kingOldDie max 5s\n" +
          "until panel UIFight_YellowKingOld max 5s\n" +
          "expect pref isCanStory5 == 1\nexpect pref HeartNum == 14\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  EXPECT_EQ(r.sounds("hehe"), 1);
  EXPECT_EQ(r.sounds("hit"), 0);
  EXPECT_FALSE(r.created("UIStart"));

  // Late in an attack (a gauge above 0.1, so he does attack) the old king still catches nobody.
  const ScriptRun late =
      run(enter("UIFight_YellowOld", 9, "pref float SurplusLife 20\n") +
          untilAttack("UIFight_YellowOld", "UIFight_king") + "wait 1s\ntap\nframes 3\n" +
          "expect field " + at + " UIFight_king.isFindKiller == false\n");
  ASSERT_EQ(late.status, 0) << late.failure();
  EXPECT_EQ(late.sounds("hit"), 0);
}

// Hero 1 from the menu: his kill crowns him in the king level with no life spent; there a
// look-back before the attack only freezes, a late one catches and the story goes on to the
// next guard level. Left idle, the king is killed, and the yellow king's assassin level that
// follows leads to the second king level.
TEST(KingLevel, HeroOnesRunPlaysOnFromItsFirstKill) {
  const std::string menuStart =
      "seed 12\nframes 3\nclick /Canvas/UIStart/Center/StartBtn\n"
      "until panel UIFight max 2s\nframes 30\npress\nuntil panel UIFight_King max 20s\n"
      "release\nframes 2\nexpect pref HeartNum == 15\n";
  const std::string at = path("UIFight_King");
  const ScriptRun caught =
      run(menuStart + "frames 10\npress\nframes 3\nexpect field " + at +
          " UIFight_king.isMusicMove == true\nrelease\nframes 2\nexpect field " + at +
          " UIFight_king.isMusicMove == false\n" + untilAttack("UIFight_King", "UIFight_king") +
          "wait 1s\ntap\nframes 2\nexpect field " + at + " UIFight_king.isFindKiller == true\n" +
          "until gone UIFight_King max 15s\nexpect pref HeartNum == 15\n");
  ASSERT_EQ(caught.status, 0) << caught.failure();
  EXPECT_EQ(caught.sounds("hit"), 1);
  bool onward = false;
  for (const char* next :
       {"UIFight_BadWaiter", "UIFight_GoodWaiter", "UIFight_Wizard", "UIFight_Woman",
        "UIFight_Clown", "UIFight_Princess", "UIFight_ Minister", "UIFight_YellowWaiter",
        "UIFight_BadWaiterOld", "UIFight_ClownOld", "UIFight_YellowOld"})
    onward = onward || caught.created(next) ||
             caught.logged(std::string("the story cannot go on to ") + next + "; back to the menu");
  EXPECT_TRUE(onward);

  const ScriptRun killed = run(menuStart + "until panel UIFight_YellowKing max 20s\n" +
                               "expect pref HeartNum == 14\nframes 40\npress\n" +
                               "until panel UIFight_King1 max 20s\nrelease\nframes 40\n" +
                               "expect pref HeartNum == 14\n");
  ASSERT_EQ(killed.status, 0) << killed.failure();
}

TEST(KingLevel, TheWaiterKingsFallLeadsToTheSecondKingLevelWhichPlays) {
  const std::string at = path("UIFight_King2");
  const ScriptRun r =
      run(enter("UIFight_WaiterKing", 2) +
          "frames 30\npress\nuntil panel UIFight_King2 max 20s\nrelease\nframes 10\n" +
          "press\nframes 3\nexpect active " + at + "/KillerAll/Stand\n" + "release\nframes 2\n" +
          "expect inactive " + at + "/KillerAll/Stand\n" +
          untilAttack("UIFight_King2", "UIFight_king1") + "wait 1s\ntap\nframes 2\n" +
          "expect field " + at + " UIFight_king1.isFindKiller == true\n");
  ASSERT_EQ(r.status, 0) << r.failure();
}

}  // namespace
