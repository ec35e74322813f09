// The king's figure as the player sees it across panels and in his warning: the body a new
// level shows is the king who was killed, and the warning before a look-back never squeezes his
// head out of sight.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/script_run.h"

namespace {

// The colour of a dumped object's picture.
std::vector<double> colour(const lb::Json& dump) {
  return dump.at("image").at("color").get<std::vector<double>>();
}

struct FallenCase {
  std::string panel;     // the level whose king is killed
  std::string cls;       // its level class
  std::string next;      // the level that shows his body
  std::string lookedAt;  // how long after the blow the dying king is looked at, near his end
};

// Each king is killed as the levels do it, and the next level's body must wear his robe, his
// hair and his face as they were when he lay dead in the kill-end.
TEST(FallenKing, TheBodyInTheNextLevelIsTheKingWhoDied) {
  const std::vector<FallenCase> cases = {
      // The blue-robed second king, killed by the yellow hero: his body lies in the yellow
      // king's street, not in the yellow king's own colours.
      {"UIFight_King1", "UIFight_king1", "UIFight_YellowKing", "2s"},
      // The yellow king with white hair and wrinkles, killed by the assassin's hammer.
      {"UIFight_YellowKingOldHammer", "UIFight", "UIFight_King1", "2s"},
      // The king poisoned by the bad waiter: green in the face, and so is his body.
      {"UIFight_BadWaiter", "UIFight_BadWaiter", "UIFight_WaiterKing", "2.6s"},
  };
  const std::vector<std::string> parts = {"Pose/Body", "Pose/Arm", "Pose/Head",
                                          "Pose/Head/Aging/Hair", "Pose/Head/Aging/Age5"};
  for (const FallenCase& c : cases) {
    SCOPED_TRACE(c.panel);
    const std::string dying = "/Canvas/" + c.panel + "/KillEnd/King/";
    const std::string body = "/Canvas/" + c.next + "/DeadKing/Limp/";
    std::string script =
        "seed 4\nframes 3\nset static UIStart.isCanPlay true\n"
        "set static UIStart.isStartPlay true\ndestroy /Canvas/UIStart\nload " +
        c.panel + "\n";
    if (c.cls == "UIFight") script += "press\n";
    script += "until field /Canvas/" + c.panel + " " + c.cls + ".isWin == true max 25s\nwait " +
              c.lookedAt + "\n";
    for (const std::string& part : parts) script += "dump " + dying + part + "\n";
    script +=
        "until gone " + c.panel + " max 15s\nrelease\nexpect panel " + c.next + "\nframes 1\n";
    for (const std::string& part : parts) script += "dump " + body + part + "\n";
    const lb::test::ScriptRun run = lb::test::runScriptText(script);
    ASSERT_EQ(run.status, 0) << run.failure();
    for (const std::string& part : parts) {
      SCOPED_TRACE(part);
      const lb::Json lying = run.lastDump(body + part);
      const lb::Json king = run.lastDump(dying + part);
      ASSERT_FALSE(lying.is_null());
      ASSERT_FALSE(king.is_null());
      EXPECT_TRUE(lying.at("active").get<bool>());
      EXPECT_EQ(colour(lying), colour(king));
    }
  }
}

// The menu begins a new run: the first body the run shows is not the last run's king.
TEST(FallenKing, ANewRunForgetsTheLastRunsKing) {
  const std::string body = "/Canvas/UIFight_King/DeadKing/Limp/Pose/Body";
  const lb::test::ScriptRun run = lb::test::runScriptText(
      "seed 4\nframes 3\nset static UIStart.isCanPlay true\nset static UIStart.isStartPlay true\n"
      "destroy /Canvas/UIStart\nload UIFight_King1\n"
      "until field /Canvas/UIFight_King1 UIFight_king1.isWin == true max 25s\n"
      "until panel UIFight_YellowKing max 15s\ndestroy /Canvas/UIFight_YellowKing\nload UIStart\n"
      "frames 2\ndestroy /Canvas/UIStart\nset static UIStart.isCanPlay true\n"
      "set static UIStart.isNewGame true\nload UIFight_King\nframes 1\nexpect active " +
      body + "\ndump " + body + "\n");
  ASSERT_EQ(run.status, 0) << run.failure();
  EXPECT_EQ(colour(run.lastDump(body)), (std::vector<double>{1, 1, 1, 1}));
}

struct LookCase {
  std::string name;
  std::string look;  // the kept look, as a script sets it (one line)
  std::vector<double> body;
};

// The kept look is a shared flag a script can set: a line that cannot be read leaves the body as
// it is drawn, and a readable one still dresses it.
TEST(FallenKing, ALookThatCannotBeReadLeavesTheBodyAsDrawn) {
  const std::vector<LookCase> cases = {
      {"a readable line", "Pose/Body\t0.5 0.25 1 1", {0.5, 0.25, 1, 1}},
      {"a colour past 1", "Pose/Body\t2 0.5 0.5 1", {1, 1, 1, 1}},
      {"not a number", "Pose/Body\tnan 1 1 1", {1, 1, 1, 1}},
      {"too few numbers", "Pose/Body\t0.5 0.5", {1, 1, 1, 1}},
      {"no colour at all", "Pose/Body", {1, 1, 1, 1}},
      {"a path the body lacks", "Pose/Tail\t0.5 0.5 0.5 1", {1, 1, 1, 1}},
  };
  const std::string body = "/Canvas/UIFight_King/DeadKing/Limp/Pose/Body";
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    const lb::test::ScriptRun run = lb::test::runScriptText(
        "frames 3\nset static UIStart.isCanPlay true\ndestroy /Canvas/UIStart\n"
        "set static UIStart.isNewGame true\nset static FightLevel.fallenKing \"" +
        c.look + "\"\nload UIFight_King\nframes 1\nexpect active " + body + "\ndump " + body +
        "\n");
    ASSERT_EQ(run.status, 0) << run.failure();
    EXPECT_EQ(colour(run.lastDump(body)), c.body);
  }
}

// The king glances back before he turns; during the whole warning his head keeps its size in
// every frame (a head flipped by its scale passes through nothing for a frame).
TEST(EyeMoveWarning, NoFrameSqueezesTheHead) {
  std::string script =
      "seed 1\nframes 3\nclick /Canvas/UIStart/Center/StartBtn\n"
      "until field /Canvas/UIFight UIFight.isGameStartMove == false max 5s\n"
      "until state /Canvas/UIFight/King kingEyeMove max 20s\n";
  for (int i = 0; i < 36; ++i) script += "dump /Canvas/UIFight/King/Pose/Head\nframes 1\n";
  script += "expect active /Canvas/UIFight/King/LookBack\n";
  const lb::test::ScriptRun run = lb::test::runScriptText(script);
  ASSERT_EQ(run.status, 0) << run.failure();
  const std::vector<lb::Json> frames = run.dumps("/Canvas/UIFight/King/Pose/Head");
  ASSERT_EQ(frames.size(), 36u);
  for (const lb::Json& frame : frames) {
    const auto scale = frame.at("scale").get<std::vector<double>>();
    EXPECT_GE(std::fabs(scale[0]), 0.9) << "frame " << frame.at("frame");
    EXPECT_GE(std::fabs(scale[1]), 0.9) << "frame " << frame.at("frame");
  }
}

}  // namespace

namespace {

struct BannerCase {
  std::string language;
  std::string shown, hidden;  // the plates of the ribbon
};

// A catch gets its ribbon as the kill does, in the player's language, and it goes once the
// dungeon comes up, in an assassin level and in a guard level alike.
TEST(CaptureBeat, TheCatchShowsItsRibbonInThePlayersLanguageUntilTheDungeon) {
  const std::vector<BannerCase> languages = {{"en", "Text_en", "Text"}, {"zh", "Text", "Text_en"}};
  struct Level {
    std::string panel, cls, catchIt, caught;
  };
  const std::vector<Level> levels = {
      // With this seed the king turns round while the assassin still winds up.
      {"UIFight", "UIFight", "press\n", "UIFight.isGameFail == true max 8s"},
      {"UIFight_BadWaiter", "UIFight_BadWaiter",
       "until field /Canvas/UIFight_BadWaiter UIFight_BadWaiter.isArrival == true max 6s\ntap\n",
       "UIFight_BadWaiter.isFindKiller == true max 2s"},
  };
  for (const BannerCase& language : languages)
    for (const Level& level : levels) {
      SCOPED_TRACE(language.language + " " + level.panel);
      const std::string at = "/Canvas/" + level.panel + "/CaughtBanner";
      const std::string script =
          "seed 5\nlanguage " + language.language +
          "\nframes 3\nset static UIStart.isCanPlay true\nset static UIStart.isStartPlay true\n"
          "destroy /Canvas/UIStart\nload " +
          level.panel + "\nframes 2\nexpect inactive " + at + "\n" + level.catchIt +
          "until field /Canvas/" + level.panel + " " + level.caught + "\nframes 2\nexpect active " +
          at + "\ndump " + at + "/" + language.shown + "\ndump " + at + "/" + language.hidden +
          "\nuntil active /Canvas/" + level.panel + "/DiLao max 6s\nframes 1\nexpect inactive " +
          at + "\n";
      const lb::test::ScriptRun run = lb::test::runScriptText(script);
      ASSERT_EQ(run.status, 0) << run.failure();
      EXPECT_TRUE(run.lastDump(at + "/" + language.shown).at("image").at("enabled").get<bool>());
      EXPECT_FALSE(run.lastDump(at + "/" + language.hidden).at("image").at("enabled").get<bool>());
    }
}

}  // namespace

namespace {

// The old king's grey hair in a drink: whichever figure shows him (his own, or the drinking
// king of the scene), the hair's opacity never rises again; it only fades once he has drunk.
TEST(DrinkScene, TheKingsGreyOnlyFades) {
  const std::string panel = "\"/Canvas/UIFight_ Minister";
  const std::string own = panel + "/King/Pose/Head/Aging/Hair\"";
  const std::string drinking = panel + "/KillEnd/King/Pose/Head/Aging/Hair\"";
  std::string script =
      "seed 2\nframes 3\nclick /Canvas/UIStart/Center/StartBtn\ndestroy /Canvas/UIFight\n"
      "pref float SurplusLife 17.5\nload UIFight_BadWaiter\ntap\n"
      "until panel \"UIFight_ Minister\" max 20s\n"
      "until field " +
      panel + "\" UIFight_GoodWaiter.isArrival == true max 12s\n";
  for (int i = 0; i < 150; ++i) script += "dump " + own + "\ndump " + drinking + "\nframes 3\n";
  const lb::test::ScriptRun run = lb::test::runScriptText(script);
  ASSERT_EQ(run.status, 0) << run.failure();
  const std::vector<lb::Json> mine = run.dumps(own.substr(1, own.size() - 2));
  const std::vector<lb::Json> scene = run.dumps(drinking.substr(1, drinking.size() - 2));
  ASSERT_EQ(mine.size(), scene.size());
  std::vector<double> shown;
  bool drank = false;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const bool inScene = scene[i].at("active").get<bool>();
    drank = drank || inScene;
    const lb::Json& seen = inScene ? scene[i] : mine[i];
    ASSERT_TRUE(seen.at("active").get<bool>()) << "frame " << seen.at("frame");
    shown.push_back(seen.at("image").at("color")[3].get<double>());
  }
  ASSERT_TRUE(drank);
  EXPECT_GT(shown.front(), 0.5);           // he comes in grey
  EXPECT_LT(shown.back(), shown.front());  // and the elixir has begun to work
  for (std::size_t i = 1; i < shown.size(); ++i)
    EXPECT_LE(shown[i], shown[i - 1] + 1e-6) << "dump " << i;
}

}  // namespace
