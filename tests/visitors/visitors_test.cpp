// The wizard's, the woman's and the clown's guard levels, played through their real panels as
// the menu would start them, and the ending screens they lead to.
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

// Adds the questions these levels need to the shared run. It has to stay an aggregate without
// constructors of its own, because run() fills the base part by brace initialisation.
struct ScriptRun : lb::test::ScriptRun {
  // The frames at which the clip was played, in trace order. Stops are left out so that the size
  // counts plays: a clip started at frame 40 and stopped at frame 90 gives {40}.
  std::vector<int64_t> sounds(const std::string& clip) const {
    std::vector<int64_t> out;
    for (const auto& e : of("sound"))
      if (e.value("clip", "") == clip && e.value("op", "") != "stop")
        out.push_back(e["frame"].get<int64_t>());
    return out;
  }
  // Compares the whole logged text, so a line that merely contains `text` does not count.
  bool logged(const std::string& text) const {
    for (const auto& e : of("log"))
      if (e.value("text", "") == text) return true;
    return false;
  }
  // The panel a level went on to: the one it created, or the one it could not build.
  std::string successorOf(const std::string& level) const {
    bool gone = false;
    // The first match in trace order decides. Creating `level` itself or UIStart is no step
    // onward, so a trace that creates UIStart, UIFight_Wizard and UIFight_Win in turn gives
    // "UIFight_Win" for the wizard's level.
    for (const auto& e : events) {
      const std::string ev = e.value("ev", "");
      if (ev == "log") {
        const std::string text = e.value("text", "");
        const std::string head = "the story cannot go on to ";
        // Takes the name between the fixed head and the semicolon: "the story cannot go on to
        // UIFight_BadWaiter; ..." gives "UIFight_BadWaiter". With no semicolon, npos less the
        // head's length is still far past the end, and substr stops at the end of the text.
        if (text.rfind(head, 0) == 0) return text.substr(head.size(), text.find(';') - head.size());
      }
      if (ev == "panel" && e.value("op", "") == "create" && e.value("name", "") != level && !gone &&
          e.value("name", "") != "UIStart")
        return e.value("name", "");
      if (ev == "panel" && e.value("op", "") == "create" && e.value("name", "") == level)
        gone = false;
    }
    // An empty name stands for a level that led nowhere, and it is in no case's set of allowed
    // ways.
    return "";
  }
};

// Passes default options, so every run gets a fresh data folder. Only the preferences a script
// sets itself are there at its start, and no run sees what another one saved.
ScriptRun run(const std::string& text) {
  return {lb::test::runScriptText(text)};
}

// Boots and enters the panel as the menu's start button leaves the run: the play flags set
// and the menu gone. `before` runs ahead of the first frame (preferences of an earlier run).
std::string enter(const std::string& panel, int seed, const std::string& before = "") {
  // The flags are set before the menu is destroyed and the level loaded, so the panel's first
  // frame already finds them true. `before` must end in a newline, since the next command is
  // joined straight onto it.
  return "seed " + std::to_string(seed) + "\n" + before +
         "frames 3\n"
         "set static UIStart.isCanPlay true\n"
         "set static UIStart.isStartPlay true\n"
         "destroy /Canvas/UIStart\n"
         "load " +
         panel + "\n";
}

std::string life(float years) {
  // std::to_string writes six decimals, so life(70) gives "pref float SurplusLife 70.000000". The
  // closing newline lets the result be passed as `before` or joined with further preference lines.
  return "pref float SurplusLife " + std::to_string(years) + "\n";
}

std::string killer(const std::string& panel) {
  return "/Canvas/" + panel + "/KillerAll/Killer";
}

// How far into the attack a look-back comes: late enough that the draw nearly always catches.
std::string lateInTheAttack(const std::string& panel) {
  // The callers put their `tap` right after this, so the wait alone sets how deep into the attack
  // the look-back falls. Should the state not come within 8 seconds, the script does not get as
  // far as the tap as intended and the status check shows it.
  return "until state " + killer(panel) + " killerAttack max 8s\n" +
         (panel == "UIFight_Wizard" ? "wait 1.2s\n" : "wait 0.5s\n");
}

// One world serves every case, with the game's classes registered before any panel is built. The
// component is named apart from the panel because the two differ for some: both clown panels carry
// UIClown, and UIWeeding carries UIWedding.
TEST(VisitorPanels, LoadWithEveryReferenceBound) {
  lookback::registerGameClasses();
  lb::World world(lb::test::builtResources());
  struct Case {
    const char* panel;
    const char* component;
  };
  for (const Case c :
       {Case{"UIFight_Wizard", "UIFight_Wizard"}, Case{"UIFight_Woman", "UIFight_Woman"},
        Case{"UIFight_Clown", "UIClown"}, Case{"UIFight_ClownOld", "UIClown"},
        Case{"UIWeeding", "UIWedding"}, Case{"UIWC", "UIWC"}}) {
    SCOPED_TRACE(c.panel);
    std::string err;
    ASSERT_TRUE(world.templates().get(c.panel, &err)) << err;
    lb::Object* panel = world.instantiate(c.panel, nullptr);
    ASSERT_NE(panel, nullptr);
    // Counts over the whole subtree, as the controller need not sit on the panel's root. None
    // would leave the panel without its logic, and a second one fails the test just as well.
    int controllers = 0;
    std::function<void(lb::Object&)> visit = [&](lb::Object& o) {
      for (const auto& comp : o.components())
        if (comp->classInfo().name == c.component) ++controllers;
      for (const auto& ch : o.children()) visit(*ch);
    };
    visit(*panel);
    EXPECT_EQ(controllers, 1);
    const std::vector<std::string> unbound = lb::test::unboundReferences(*panel);
    // gtest evaluates the streamed message only when the check fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(unbound.empty()) << unbound.front();
    // The panel is destroyed and a frame run before the next case puts its own panel into the same
    // world.
    world.destroy(panel);
    world.runFrame();
  }
}

// Left alone, each visitor ends the run in his own ending, even with the last life: the ending
// screen is shown and leads back to the menu from there.
TEST(VisitorEndings, AnUnwatchedVisitorEndsTheRunInHisEnding) {
  // Each case names the panel, the years of life the king starts with, the screen that must follow
  // and the one story preference that must be set. The old king's clown starts from 0 years, the
  // others from 70.
  struct Case {
    const char* panel;
    float years;
    const char* ending;
    const char* key;
  };
  const Case cases[] = {{"UIFight_Wizard", 70, "UIStart", "isCanStory11"},
                        {"UIFight_Woman", 70, "UIWeeding", "isCanStory3"},
                        {"UIFight_Clown", 70, "UIWC", "isCanStory4"},
                        {"UIFight_ClownOld", 0, "UIWC", "isCanStory5"}};
  const char* const keys[] = {"isCanStory3", "isCanStory4", "isCanStory5", "isCanStory11"};
  for (const Case& c : cases) {
    // Every ending is played with lives to spare and with the last one. The run must cost exactly
    // one life either way: 15 becomes 14 and 1 becomes 0, and the last life must not lead to some
    // other screen.
    for (const int hearts : {15, 1}) {
      SCOPED_TRACE(std::string(c.panel) + " with " + std::to_string(hearts) + " lives");
      std::string script =
          enter(c.panel, 2, life(c.years) + "pref int HeartNum " + std::to_string(hearts) + "\n") +
          "until gone " + c.panel + " max 40s\nframes 2\nexpect panel " + c.ending +
          "\nexpect pref HeartNum == " + std::to_string(hearts - 1) + "\n";
      // Checks all four story keys, not just the expected one. For the wizard isCanStory11 must be
      // 1, while isCanStory3, isCanStory4 and isCanStory5 must not exist at all, so an ending that
      // also unlocks another's story fails.
      for (const char* key : keys)
        script += std::string(key) == c.key ? "expect pref " + std::string(key) + " == 1\n"
                                            : "expect nopref " + std::string(key) + "\n";
      const ScriptRun r = run(script);
      ASSERT_EQ(r.status, 0) << r.failure();
      EXPECT_EQ(r.sounds("hit").size(), 0u) << "nobody was caught";
    }
  }
}

TEST(WizardLevel, TheKingBecomesAFrogBesideTheWizardWhoThenLaughs) {
  const std::string p = "/Canvas/UIFight_Wizard";
  // The dumps follow the wait for the Laugh state with no frame between them, so the four objects
  // are seen at the same moment.
  const ScriptRun r = run(enter("UIFight_Wizard", 3) + "until state " + killer("UIFight_Wizard") +
                          " Laugh max 20s\n"
                          "dump " +
                          p +
                          "/King/frog\n"
                          "dump " +
                          p +
                          "/King\n"
                          "dump " +
                          killer("UIFight_Wizard") +
                          "\n"
                          "dump " +
                          p +
                          "/KillerAll\n"
                          "expect field " +
                          p + " UIFight_Wizard.isFail == true\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  const auto frog = r.dumps(p + "/King/frog");
  const auto king = r.dumps(p + "/King");
  const auto wizard = r.dumps(killer("UIFight_Wizard"));
  const auto group = r.dumps(p + "/KillerAll");
  // Exactly one dump of each object is required before element 0 is read below.
  ASSERT_EQ(frog.size(), 1u);
  ASSERT_EQ(king.size(), 1u);
  ASSERT_EQ(wizard.size(), 1u);
  ASSERT_EQ(group.size(), 1u);
  // The frog hangs under King, so the change shows in the image flags: the frog's picture is on
  // and the king's own is off.
  EXPECT_TRUE(frog[0]["image"]["enabled"].get<bool>());
  EXPECT_FALSE(king[0]["image"]["enabled"].get<bool>());
  // He stays to laugh at the frog.
  EXPECT_TRUE(wizard[0]["image"]["enabled"].get<bool>());
  EXPECT_TRUE(group[0]["active"].get<bool>());
  EXPECT_EQ(r.sounds("frog_croak").size(), 1u);
}

TEST(WizardLevel, AWizardWhoNeverLaughsGivesWayToTheFirstAssassinLevel) {
  const std::string p = "/Canvas/UIFight_Wizard";
  // Sets isFail by hand, so the level is lost without the wizard reaching his laugh. The two waits
  // bracket the handover: the wizard's panel must still be there after 1.9 seconds, and UIFight
  // must come within 0.2 seconds more, so about 2 seconds after the flag. This way on costs no
  // life, 7 stays 7, and unlocks no story.
  const ScriptRun r = run(enter("UIFight_Wizard", 3, "pref int HeartNum 7\n") +
                          "frames 2\n"
                          "set " +
                          p +
                          " UIFight_Wizard.isFail true\n"
                          "wait 1.9s\n"
                          "expect panel UIFight_Wizard\n"
                          "until panel UIFight max 0.2s\n"
                          "frames 1\n"
                          "expect gone UIFight_Wizard\n"
                          "expect pref HeartNum == 7\n"
                          "expect nopref isCanStory11\n");
  ASSERT_EQ(r.status, 0) << r.failure();
}

// The wizard and the clown use the catch draw without its fight music and without the note of
// an early catch; a look-back at a visitor who only walks freezes him.
TEST(CatchDrawVisitors, LookBacksFreezeOrCatchWithoutTheFightMusicOrTheEarlyNote) {
  for (const std::string panel : {"UIFight_Wizard", "UIFight_Clown"}) {
    SCOPED_TRACE(panel);
    const std::string cls = panel == "UIFight_Wizard" ? "UIFight_Wizard" : "UIClown";
    // The press comes five frames in, while he still walks. He must stand frozen without being
    // found, which is why isFindKiller has to stay false.
    const ScriptRun walking = run(enter(panel, 4) + "frames 5\npress\nframes 3\n" +
                                  "expect field /Canvas/" + panel + " " + cls +
                                  ".isMusicMove == true\n"
                                  "expect active /Canvas/" +
                                  panel +
                                  "/KillerAll/Stand\n"
                                  "expect field /Canvas/" +
                                  panel + " " + cls + ".isFindKiller == false\n");
    ASSERT_EQ(walking.status, 0) << walking.failure();
    EXPECT_TRUE(walking.sounds("music_fight").empty());

    int caught = 0;
    // Taps as soon as the attack state begins, unlike lateInTheAttack(), so the draw can go either
    // way. Only the seed differs between the twelve runs, and the count must lie between 1 and 11.
    // A change to the draw's odds, or to how many random numbers are used before it, can shift
    // this count.
    for (int seed = 1; seed <= 12; ++seed) {
      const ScriptRun early = run(enter(panel, seed) + "until state " + killer(panel) +
                                  " killerAttack max 8s\ntap\nframes 3\n");
      ASSERT_EQ(early.status, 0) << early.failure();
      if (!early.sounds("hit").empty()) ++caught;
      EXPECT_FALSE(early.logged("国王看到了")) << "seed " << seed;
      EXPECT_TRUE(early.sounds("music_fight").empty()) << "seed " << seed;
    }
    EXPECT_GT(caught, 0) << "an early look-back catches now and then";
    EXPECT_LT(caught, 12) << "and misses now and then";
  }
}

// A king already weak when the clown comes (below 0.3 of his life) can no longer catch him.
TEST(ClownLevel, AKingBelowThreeTenthsAtTheStartCatchesNobody) {
  struct Case {
    float years;
    bool catchable;
  };
  // The cases sit on both sides of the limit. Against a life of 70 years, 20 is about 0.286 and
  // catches nobody, while 21 is exactly 0.3 and still catches: the limit itself belongs to the
  // catchable side.
  for (const Case c : {Case{20, false}, Case{21, true}, Case{70, true}}) {
    SCOPED_TRACE(c.years);
    // All four seeds must agree with the case. That works because the look-back comes late in the
    // attack, where a miss is rare; an early tap would make the catchable cases depend on luck.
    for (int seed = 1; seed <= 4; ++seed) {
      const ScriptRun r = run(enter("UIFight_Clown", seed, life(c.years)) +
                              lateInTheAttack("UIFight_Clown") + "tap\nframes 3\n");
      ASSERT_EQ(r.status, 0) << r.failure();
      EXPECT_EQ(!r.sounds("hit").empty(), c.catchable) << "seed " << seed;
    }
  }
}

TEST(ClownLevel, TheOldKingsClownNoLongerAttacksBelowATenth) {
  struct Case {
    const char* panel;
    bool attacks;
  };
  // Both panels run with the same seed and the same 6 years, which is about 0.086 of 70 and so
  // below a tenth. The panel alone makes the difference: the same weak king is still attacked in
  // UIFight_Clown.
  for (const Case c : {Case{"UIFight_ClownOld", false}, Case{"UIFight_Clown", true}}) {
    SCOPED_TRACE(c.panel);
    const ScriptRun r =
        run(enter(c.panel, 5, life(6)) + "wait 6s\nexpect field /Canvas/" + c.panel +
            " UIClown.isKillerAttack == " + (c.attacks ? "true" : "false") + "\n");
    ASSERT_EQ(r.status, 0) << r.failure();
  }
}

TEST(ClownLevel, TheCrownFliesOffAtTheKillAndTheOldKingsStandPoseIsGoneForGood) {
  // The crown is dumped when it first becomes active and again one frame later, so the difference
  // between the two dumps is a single frame's flight: 45 to the right and 45 along the other axis.
  const ScriptRun kill = run(enter("UIFight_Clown", 3) +
                             "until active /Canvas/UIFight_Clown/Crown max 20s\n"
                             "dump /Canvas/UIFight_Clown/Crown\nframes 1\n"
                             "dump /Canvas/UIFight_Clown/Crown\n");
  ASSERT_EQ(kill.status, 0) << kill.failure();
  const auto crown = kill.dumps("/Canvas/UIFight_Clown/Crown");
  ASSERT_EQ(crown.size(), 2u);
  EXPECT_FLOAT_EQ(crown[1]["pos"][0].get<float>() - crown[0]["pos"][0].get<float>(), 45);
  EXPECT_FLOAT_EQ(crown[1]["pos"][1].get<float>() - crown[0]["pos"][1].get<float>(), 45);

  // The old king's scene takes the clown's stand pose away once and goes on without it.
  const std::string stand = "/Canvas/UIFight_ClownOld/KillerAll/Stand";
  // This script is meant to fail: its last command dumps an object that must no longer exist. The
  // 30 frames before it show that the scene keeps running once the pose has been taken away.
  const ScriptRun old = run(enter("UIFight_ClownOld", 3, life(0)) +
                            "until active /Canvas/UIFight_ClownOld/kingOldDieClown max 10s\n"
                            "frames 30\n"
                            "dump " +
                            stand + "\n");
  EXPECT_EQ(old.status, 1);
  // Status 1 alone would not tell which command stopped the script, so the message has to name the
  // stand's path.
  EXPECT_NE(old.failure().find("no object at " + stand), std::string::npos) << old.failure();
}

TEST(WomanLevel, ATapInTheWalkInCatchesHerAndTheCaptureCostsNoLife) {
  // The tap comes a few frames after the panel loads, so she is found while isArrival is still
  // false. The level is then left to run out: the 9 lives stay 9, her story stays locked, and the
  // run is kept with one skeleton counted and isNewGame false.
  const ScriptRun r = run(enter("UIFight_Woman", 6, "pref int HeartNum 9\n") +
                          "frames 3\ntap\nframes 2\n"
                          "expect field /Canvas/UIFight_Woman UIFight_Woman.isFindKiller == true\n"
                          "expect field /Canvas/UIFight_Woman UIFight_Woman.isArrival == false\n"
                          "until gone UIFight_Woman max 15s\n"
                          "expect pref HeartNum == 9\n"
                          "expect nopref isCanStory3\n"
                          "expect field static UIStart.skeleton == 1\n"
                          "expect field static UIStart.isNewGame == false\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  EXPECT_EQ(r.sounds("hit").size(), 1u);
}

TEST(WomanLevel, AKingBackAtAFullLifeShowsNoAge) {
  const std::string hair = "/Canvas/UIFight_Woman/King/Pose/Head/Aging/Hair";
  const std::string wrinkles = "/Canvas/UIFight_Woman/King/Pose/Head/Aging/Age5";
  // Both looks are taken in one run, so the same king is compared before and after isHadDrink is
  // set. The three frames between give the panel time to take up the flag.
  const ScriptRun r = run(
      enter("UIFight_Woman", 6, life(35)) + "frames 20\ndump " + hair + "\ndump " + wrinkles +
      "\nset static UIStart.isHadDrink true\nframes 3\ndump " + hair + "\ndump " + wrinkles + "\n");
  ASSERT_EQ(r.status, 0) << r.failure();
  const auto h = r.dumps(hair);
  const auto w = r.dumps(wrinkles);
  ASSERT_EQ(h.size(), 2u);
  ASSERT_EQ(w.size(), 2u);
  // Element 3 of the colour is its alpha. At 35 years the grey hair and the wrinkles must be
  // clearly visible; after the drink both must be exactly 0, so a remainder of a fade would fail.
  EXPECT_GT(h[0]["image"]["color"][3].get<float>(), 0.3f);
  EXPECT_GT(w[0]["image"]["color"][3].get<float>(), 0.5f);
  EXPECT_EQ(h[1]["image"]["color"][3].get<float>(), 0);
  EXPECT_EQ(w[1]["image"]["color"][3].get<float>(), 0);
}

// With the win panel open, a capture follows each level's own row; the woman never offers it.
TEST(VisitorChoices, WithTheWinOpenACaptureFollowsTheLevelsOwnRow) {
  struct Case {
    const char* panel;
    std::set<std::string> ways;
    bool offersWin;
  };
  const Case cases[] = {
      {"UIFight_Wizard", {"UIFight_Clown", "UIFight_BadWaiter", "UIFight_Win"}, true},
      {"UIFight_Clown", {"UIFight_Wizard", "UIFight_BadWaiter", "UIFight_Win"}, true},
      {"UIFight_Woman", {"UIFight_Wizard", "UIFight_BadWaiter", "UIFight_Clown"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    const std::string panel = c.panel;
    // The woman is caught by a tap in her walk-in, so five frames are enough for her. The other
    // two go through the catch draw and need the late look-back to be caught dependably.
    const bool catchDraw = panel != "UIFight_Woman";
    std::set<std::string> seen;
    for (int seed = 1; seed <= 8; ++seed) {
      // isHadJudge is set to true at the start and dumped once the level is gone, which shows
      // whether the way taken has cleared it.
      const ScriptRun r =
          run(enter(panel, seed) +
              "set static TimerManager.isCanWin true\nset static TimerManager.isHadJudge true\n" +
              (catchDraw ? lateInTheAttack(panel) : "frames 5\n") + "tap\nuntil gone " + panel +
              " max 15s\ndump static TimerManager.isHadJudge\n");
      ASSERT_EQ(r.status, 0) << "seed " << seed << " " << r.failure();
      // The successor counts even when its panel could not be built, since successorOf() also
      // reads the name from the log.
      const std::string next = r.successorOf(panel);
      EXPECT_TRUE(c.ways.count(next)) << "seed " << seed << " went on to '" << next << "'";
      seen.insert(next);
      const auto judge = r.dumps("static");
      ASSERT_EQ(judge.size(), 1u);
      // Only the way to the win uses the judgement up: after UIFight_Win the flag must be false,
      // after any other successor still true.
      EXPECT_EQ(judge[0]["TimerManager.isHadJudge"].get<bool>(), next != "UIFight_Win")
          << "seed " << seed;
    }
    // Each successor has to be an allowed one, but not every allowed one has to turn up. Only the
    // win is required, at least once in the eight seeds where it is offered and never for the
    // woman.
    EXPECT_EQ(seen.count("UIFight_Win") > 0, c.offersWin);
  }
}

}  // namespace
