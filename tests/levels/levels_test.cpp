// The assassin level played through scenario scripts, as the player and the menu would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// Adds event queries to the support library's run. There is no constructor, so run() can fill the
// base directly with braces; declaring a constructor here would break that. The queries return
// frame numbers in event order, and the tests subtract these to measure time at 30 frames a
// second.
struct ScriptRun : lb::test::ScriptRun {
  // Frames of the events of kind `ev` whose member `key` is `value`.
  std::vector<int64_t> frames(const std::string& ev, const std::string& key,
                              const std::string& value) const {
    std::vector<int64_t> out;
    // The contains and is_string tests come before the comparison because reading an absent member
    // of a const event is not allowed, and events of one kind need not carry the same members.
    for (const auto& e : events)
      if (e.value("ev", "") == ev && e.contains(key) && e[key].is_string() && e[key] == value)
        out.push_back(e["frame"].get<int64_t>());
    return out;
  }
  bool has(const std::string& ev, const std::string& key, const std::string& value) const {
    return !frames(ev, key, value).empty();
  }
  // Frames at which the clip was started. Events whose op is "stop" are dropped, and an event with
  // no op counts as a start, so the size of the result is the number of times the clip was played.
  std::vector<int64_t> sounds(const std::string& clip) const {
    std::vector<int64_t> out;
    for (const auto& e : events)
      if (e.value("ev", "") == "sound" && e.value("clip", "") == clip &&
          e.value("op", "") != "stop")
        out.push_back(e["frame"].get<int64_t>());
    return out;
  }
};

ScriptRun run(const std::string& text) {
  return {lb::test::runScriptText(text)};
}

// Boots, enters the panel as the menu's start button does (the run flags set, the menu gone)
// and lets the walk-in finish.
std::string enter(const std::string& panel, int seed, const std::string& before = "") {
  // The text in before is pasted in as it stands, so it must end with a newline. It runs ahead of
  // the first frames, which lets a test set saved values before the level reads them. The script
  // stops waiting once isGameStartMove is false, so commands appended by a test count from the end
  // of the walk-in.
  return "seed " + std::to_string(seed) + "\n" + before +
         "frames 3\n"
         "set static UIStart.isCanPlay true\n"
         "set static UIStart.isStartPlay true\n"
         "destroy /Canvas/UIStart\n"
         "load " +
         panel +
         "\n"
         "until field /Canvas/" +
         panel + " UIFight.isGameStartMove == false max 5s\n";
}

// Builds one script line; cmp carries both the operator and the value. For example, ("UIFight",
// "timer", "== 0") gives "expect field /Canvas/UIFight UIFight.timer == 0". The component is
// called UIFight in each panel, whatever the panel's own name is.
std::string field(const std::string& panel, const std::string& f, const std::string& cmp) {
  return "expect field /Canvas/" + panel + " UIFight." + f + " " + cmp + "\n";
}

// The loading and eye-move tests loop over this list. The kill test has its own table of the same
// eleven names, so a panel added here needs a row there too.
const std::vector<std::string> kPanels = {"UIFight",
                                          "UIFight_ChoiceYellow",
                                          "UIFight_ChoiceClown",
                                          "UIFight_ChoiceBadWaiter",
                                          "UIFight_ChoiceFreak",
                                          "UIFight_ChoiceWizard",
                                          "UIFight_WaiterKing",
                                          "UIFight_WaiterKingOld",
                                          "UIFight_YellowKing",
                                          "UIFight_YellowKingOld",
                                          "UIFight_YellowKingOldHammer"};

// Searching backwards from position 0 can match only at the very start, so this is a prefix test.
// Names shorter than the prefix, such as "UIFight", give false.
bool isChoice(const std::string& name) {
  return name.rfind("UIFight_Choice", 0) == 0;
}

TEST(AssassinLevel, EveryPanelLoadsWithEveryReferenceBound) {
  lookback::registerGameClasses();
  lb::World world(lb::test::builtResources());
  for (const std::string& name : kPanels) {
    SCOPED_TRACE(name);
    std::string err;
    // A failed assertion leaves the whole test, not just this round of the loop, so the panels
    // after a broken one are not checked in that run.
    ASSERT_TRUE(world.templates().get(name, &err)) << err;
    lb::Object* panel = world.instantiate(name, nullptr);
    ASSERT_NE(panel, nullptr);
    int fightLevels = 0;
    // A named std::function lets the lambda call itself to walk down the children; a lambda held
    // in an auto variable could not refer to itself this way.
    std::function<void(lb::Object&)> visit = [&](lb::Object& o) {
      for (const auto& c : o.components())
        if (c->classInfo().name == "UIFight") ++fightLevels;
      for (const auto& ch : o.children()) visit(*ch);
    };
    visit(*panel);
    const std::vector<std::string> unbound = lb::test::unboundReferences(*panel);
    EXPECT_EQ(fightLevels, 1);
    // The streamed message is evaluated only when the check fails, that is, when the list has an
    // entry. That is why front() is not reached on an empty list.
    EXPECT_TRUE(unbound.empty()) << unbound.front();
    world.destroy(panel);
    world.runFrame();
  }
}

TEST(AssassinLevel, StandingStillIsNeverCaughtAndTheKingKeepsLookingBack) {
  const ScriptRun r = run(enter("UIFight", 7) + "wait 75s\n" +
                          field("UIFight", "isGameFail", "== false") + "expect panel UIFight\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  const auto whistles = r.sounds("whistle");
  // With the first whistle within 14 s and the next ones at most 15 s apart, the fourth comes by
  // about 59 s, so a 75 s wait leaves a margin. The assertion also keeps the gap loop below from
  // passing with nothing to compare.
  ASSERT_GE(whistles.size(), 4u);
  for (std::size_t i = 1; i < whistles.size(); ++i) {
    // Gaps are in frames: 360 at least and 452 at most. The upper limit is a 12 s wait plus the 3
    // s pause, with two frames of slack.
    const int64_t gap = whistles[i] - whistles[i - 1];
    EXPECT_GE(gap, 12 * 30) << "look-back " << i;  // 9 s at least plus the 3 s pause
    EXPECT_LE(gap, 15 * 30 + 2) << "look-back " << i;
  }
  EXPECT_TRUE(r.sounds("hit").empty());
}

// The first hold starts a 3 to 5.3 s cycle; a second hold begun 2 s later needs 3.5 s more,
// so the king always turns on it.
const char* const kCaught =
    "hold 1s\n"
    "wait 1s\n"
    "press\n"
    "until field /Canvas/UIFight UIFight.isGameFail == true max 6s\n"
    "until panel UIStart max 12s\n"
    "release\n"
    "frames 2\n";

TEST(AssassinLevel, CaptureSpendsALifeUnlocksEndingOneAndReturnsToTheMenu) {
  // The saved HeartNum before the run and the value expected after one capture.
  struct Case {
    int hearts;
    int left;
  };
  // 15 is the ordinary case, 1 spends the last life, and 0 checks that the count stays at zero
  // instead of going negative.
  for (const Case c : {Case{15, 14}, Case{1, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.hearts);
    // enter() destroys the menu that came up at boot, so the wait for UIStart inside kCaught can
    // be met only by a menu that appears after the capture.
    const ScriptRun r =
        run(enter("UIFight", 4, "pref int HeartNum " + std::to_string(c.hearts) + "\n") + kCaught +
            "expect gone UIFight\nexpect pref HeartNum == " + std::to_string(c.left) +
            "\nexpect pref isCanStory1 == 1\n");
    ASSERT_EQ(r.status, 0) << r.failure();
    EXPECT_EQ(r.sounds("hit").size(), 1u);
    EXPECT_EQ(r.sounds("kick").size(), 1u);
    EXPECT_EQ(r.sounds("death_music").size(), 1u);
    EXPECT_TRUE(r.panelCreated("UIStart"));
  }
}

TEST(AssassinLevel, TheLookBackIsDecidedBeforeTheTouchOfThatFrame) {
  // Holding: a release queued for the turn's frame is too late, one frame earlier escapes.
  const std::string holding = enter("UIFight", 5) + "press\n";
  // The probe finds the frame of the turn. The runs below use the same seed and the same commands
  // up to the release, so the turn is expected at the same frame again.
  const ScriptRun probe =
      run(holding + "until field /Canvas/UIFight UIFight.isGameFail == true max 6s\n");
  ASSERT_EQ(probe.status, 0) << probe.failure();
  const auto hits = probe.sounds("hit");
  ASSERT_EQ(hits.size(), 1u);
  // Frames run after the walk-in ends: the probe knows where the hold began.
  int64_t walkEnd = -1;
  // The first windup sounds in the first frame after the press command, so the frame before it is
  // where the hold was ordered. If no windup is found, walkEnd stays -1 and the assertion below
  // stops the test.
  for (const auto& e : probe.events)
    if (e.value("ev", "") == "sound" && e.value("clip", "") == "attack_windup") {
      walkEnd = e["frame"].get<int64_t>() - 1;
      break;
    }
  ASSERT_GT(walkEnd, 0);
  // Say the windup is at frame 100 and the hit at 200: walkEnd is 99 and toTurn is 101. With early
  // 0 the script runs 100 frames, up to 199, and the release falls in frame 200, the turn itself.
  // With early 1 it falls in frame 199.
  const int64_t toTurn = hits.front() - walkEnd;  // frames from the press command to the turn
  for (const int64_t early : {int64_t{0}, int64_t{1}}) {
    SCOPED_TRACE(early);
    const ScriptRun r =
        run(holding + "frames " + std::to_string(toTurn - 1 - early) + "\nrelease\nframes 3\n");
    ASSERT_EQ(r.status, 0) << r.failure();
    const bool caught = !r.sounds("hit").empty();
    EXPECT_EQ(caught, early == 0);
    // The turn is heard as a hit when it catches the player and as a whistle when it does not, so
    // exactly one of the two is expected in each run.
    EXPECT_EQ(!r.sounds("whistle").empty(), early == 1);
  }

  // Not touching: a press queued for the turn's frame is ignored; one frame earlier it is taken
  // (and, being the cycle's first hold, puts the look-back off).
  const std::string idle = enter("UIFight", 5);
  const ScriptRun still =
      run(idle + "until field /Canvas/UIFight UIFight.isLookingkiller == true max 14s\n");
  ASSERT_EQ(still.status, 0) << still.failure();
  const auto whistles = still.sounds("whistle");
  ASSERT_EQ(whistles.size(), 1u);
  int64_t idleStart = -1;
  // There is no break, so the last host event whose args are [1] sets the starting frame, unlike
  // the search above, which stops at its first match.
  for (const auto& e : still.events)
    if (e.value("ev", "") == "host" && e["args"] == lb::Json::array({1})) idleStart = e["frame"];
  ASSERT_GT(idleStart, 0);
  // Same arithmetic as for the hold: with a start at 100 and a whistle at 400, toLook is 300, and
  // 299 frames put the press in frame 400. One frame fewer puts it in 399, where it is taken and
  // no whistle follows.
  const int64_t toLook = whistles.front() - idleStart;
  for (const int64_t early : {int64_t{0}, int64_t{1}}) {
    SCOPED_TRACE(early);
    const ScriptRun r =
        run(idle + "frames " + std::to_string(toLook - 1 - early) + "\npress\nframes 3\n" +
            field("UIFight", "isKillerAttack", early == 0 ? "== false" : "== true"));
    ASSERT_EQ(r.status, 0) << r.failure();
    EXPECT_TRUE(r.sounds("hit").empty());
    EXPECT_EQ(!r.sounds("whistle").empty(), early == 0);
  }
}

TEST(AssassinLevel, APressDuringThePauseIsIgnoredButItsReleaseIsHandled) {
  // The press and release together take 22 frames, well inside the 3 s pause, so isLookingkiller
  // must still be true at the end. The ignored press must leave the timer, the progress tip and
  // the standing pose untouched, while the release still brings up the screen tip and sets
  // isMusicMove.
  const ScriptRun r = run(
      enter("UIFight", 7) +
      "until field /Canvas/UIFight UIFight.isLookingkiller == true max 14s\n"
      "press\nframes 20\n" +
      field("UIFight", "isKillerAttack", "== false") + field("UIFight", "timer", "== 0") +
      "expect inactive /Canvas/UIFight/Gauge/ProgressTip_en\n"
      "expect active /Canvas/UIFight/KillerAll/Stand\n"
      "release\nframes 2\n" +
      "expect active /Canvas/UIFight/Tips/ScreenTip_en\n"
      "expect inactive /Canvas/UIFight/Gauge/ProgressTip_en\n"
      "expect active /Canvas/UIFight/KillerAll/Stand\n" +
      field("UIFight", "isMusicMove", "== true") + field("UIFight", "isLookingkiller", "== true") +
      field("UIFight", "isGameFail", "== false"));
  ASSERT_EQ(r.status, 0) << r.failure();
  EXPECT_TRUE(r.sounds("hit").empty());
}

TEST(AssassinLevel, AShortTapLeavesThePartFilledGaugeToDrain) {
  // The 300 frames give the gauge 10 s to drain after the tap. The drained value only has to be
  // close to zero, but one frame into a new press it must be exactly zero.
  const ScriptRun r =
      run(enter("UIFight", 7) + "hold 1s\nframes 1\n" +
          "expect field /Canvas/UIFight/Gauge/Fill Image.fillAmount > 0.2\n" +
          field("UIFight", "isUP", "== true") + "frames 300\n" +
          "expect field /Canvas/UIFight/Gauge/Fill Image.fillAmount < 0.001\n" +
          "press\nframes 1\n" + "expect field /Canvas/UIFight/Gauge/Fill Image.fillAmount == 0\n");
  ASSERT_EQ(r.status, 0) << r.failure();
}

TEST(AssassinLevel, AnUnbrokenHoldOfAboutThreeAndAHalfSecondsKills) {
  // A look-back can come as early as 3 s into a first hold, before the 3.5 s a kill needs. The
  // test therefore depends on a seed whose turn comes later; another seed may end in a capture.
  const ScriptRun r = run(enter("UIFight", 2) + "press\n" +
                          "until field /Canvas/UIFight UIFight.isWin == true max 6s\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  const auto windup = r.sounds("attack_windup");
  const auto blow = r.sounds("kill_blow");
  ASSERT_EQ(windup.size(), 1u);
  ASSERT_EQ(blow.size(), 1u);
  // Both end frames are counted, hence the +1: a windup at frame 100 and a blow at 204 make 105
  // frames, or 3.5 s. The tolerance allows about three frames either way.
  const double seconds = static_cast<double>(blow.front() - windup.front() + 1) / 30;
  EXPECT_NEAR(seconds, 3.5, 0.1);
}

TEST(AssassinLevel, AKillHandsOverByThePanelsName) {
  struct Case {
    std::string panel;
    std::string next;  // the panel the hand-over loads
    bool lifeSpent;
    bool body;  // the dead king lies in the next level's scene
  };
  // In each row exactly one of the two flags is set: the choice panels spend a life and leave no
  // body, the others leave a body and cost nothing.
  const std::vector<Case> cases = {
      {"UIFight", "UIFight_King", false, true},
      {"UIFight_ChoiceYellow", "UIStart", true, false},
      {"UIFight_ChoiceClown", "UIWC", true, false},
      {"UIFight_ChoiceBadWaiter", "UIStart", true, false},
      {"UIFight_ChoiceFreak", "UIFreakRoom", true, false},
      {"UIFight_ChoiceWizard", "UIStart", true, false},
      {"UIFight_WaiterKing", "UIFight_King2", false, true},
      {"UIFight_WaiterKingOld", "UIFight_King2", false, true},
      {"UIFight_YellowKing", "UIFight_King1", false, true},
      {"UIFight_YellowKingOld", "UIFight_King1", false, true},
      {"UIFight_YellowKingOldHammer", "UIFight_King1", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    // Waiting for isWin before waiting for the panel to go tells a kill from a capture, since a
    // capture also removes the panel. The button is held through the whole hand-over and released
    // only afterwards.
    const ScriptRun r = run(
        enter(c.panel, 2) + "press\n" + "until field /Canvas/" + c.panel +
        " UIFight.isWin == true max 6s\n" + "until gone " + c.panel + " max 20s\n" +
        // Read at the hand-over, before a menu that follows starts and resets the run flags.
        "expect field static UIStart.isHadBody == " + (c.body ? "true" : "false") + "\n" +
        "release\nframes 2\n" + "expect pref HeartNum == " + (c.lifeSpent ? "14" : "15") + "\n");
    ASSERT_EQ(r.status, 0) << r.failure();
    // The text is compared whole, so this has to change together with the wording of the template
    // error or the resource path. If they differ, a successor that is not built counts as a
    // failure.
    const bool missing = r.has(
        "error", "text",
        "no template named '" + c.next + "' in " + std::string(LOOKBACK_BINARY_DIR) + "/resources");
    EXPECT_TRUE(r.panelCreated(c.next) || missing) << c.next;
    // A successor that is not built yet ends the run at the menu, never on an empty screen.
    if (missing) {
      EXPECT_TRUE(r.panelCreated("UIStart")) << c.next;
    }
    EXPECT_TRUE(r.sounds("hit").empty());
    if (c.panel == "UIFight_ChoiceFreak") {
      // The freak room stays 7 s, then the menu follows and both panels go.
      const auto created = r.frames("panel", "name", "UIStart");
      const auto room = r.frames("panel", "name", "UIFreakRoom");
      ASSERT_FALSE(room.empty());
      ASSERT_FALSE(created.empty());
      EXPECT_NEAR(static_cast<double>(created.back() - room.front()) / 30, 7, 0.1);
    }
  }
}

TEST(AssassinLevel, EyeMoveWarnsOneSecondAheadExceptInTheChoicePanels) {
  for (const std::string& name : kPanels) {
    SCOPED_TRACE(name);
    const std::string p = "/Canvas/" + name;
    // The turn has to come between 28 and 32 frames after the eye move is seen, which brackets one
    // second.
    const ScriptRun r = run(enter(name, 7) + "until state " + p + "/King kingEyeMove max 14s\n" +
                            field(name, "isLookingkiller", "== false") + "frames 27\n" +
                            field(name, "isLookingkiller", "== false") + "frames 5\n" +
                            field(name, "isLookingkiller", "== true"));
    if (isChoice(name)) {
      EXPECT_EQ(r.status, 1);  // the state never came
      // The whistle shows that the king did look back in a choice panel, so the missing state
      // means there was no warning, not that there was no look-back.
      EXPECT_GE(r.sounds("whistle").size(), 1u);
    } else {
      EXPECT_EQ(r.status, 0) << r.failure();
    }
  }
}

TEST(AssassinLevel, TheWizardsFasterAttackStaysOnceAHoldHasBegun) {
  const std::string p = "/Canvas/UIFight_ChoiceWizard/KillerAll/Killer";
  // The speed is read before the hold to show that the hold raises it from 1 to 1.6, and again
  // after 20 s without touching to show that it does not fall back.
  const ScriptRun r =
      run(enter("UIFight_ChoiceWizard", 7) + "expect field " + p + " Animator.speed == 1\n" +
          "hold 1s\nframes 1\n" + "expect field " + p + " Animator.speed == 1.6\n" + "wait 20s\n" +
          "expect field " + p + " Animator.speed == 1.6\n");
  ASSERT_EQ(r.status, 0) << r.failure();
}

}  // namespace
