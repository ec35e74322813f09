// The palace played through scenario scripts: the scene each run's meetings lead to, its music,
// the story it unlocks, the life it takes and the way back to the menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/templates/templates.h"
#include "game/startup/game.h"
#include "tests/support/references.h"
#include "tests/support/script_run.h"

namespace {

namespace fs = std::filesystem;

const char* const kPalaceStories[] = {"isCanStory7",  "isCanStory8",  "isCanStory9", "isCanStory10",
                                      "isCanStory12", "isCanStory13", "isCanStory14"};

std::string flag(bool on) {
  return on ? "true" : "false";
}

// The menu of the first scene is left before the palace is created, as the doors leave it.
std::string enterPalace(bool p, bool m, bool y, int hearts) {
  return "frames 2\ndestroy /Canvas/UIStart\nframes 1\npref int HeartNum " +
         std::to_string(hearts) + "\nset static UIPalace.isHadMeetPrincess " + flag(p) +
         "\nset static UIPalace.isHadMeetMinister " + flag(m) +
         "\nset static UIPalace.isHadMeetYellowWaiter " + flag(y) + "\nload UIPalace\n";
}

struct Music {
  std::vector<std::string> ops;  // "channel op" in order, of the main and the two end loops
};

Music music(const lb::test::ScriptRun& r) {
  Music m;
  for (const auto& e : r.of("sound")) {
    const std::string ch = e["channel"];
    if (ch == "main" || ch == "WinSource" || ch == "FailSource")
      m.ops.push_back(ch + " " + e["op"].get<std::string>());
  }
  return m;
}

struct SceneCase {
  const char* name;
  bool p, m, y;
  const char* key;
  const char* watched;  // the object whose controller ends the scene, under the panel
  const char* state;
  bool princessRed, ministerRed;
};

const SceneCase kScenes[] = {
    {"PrincessOnly", true, false, false, "isCanStory9", "vehicle/kingHead", "kingHeadPrincess",
     true, false},
    {"PrincessAndMinister", true, true, false, "isCanStory10", "kingSit", "palaceKingLaugh", false,
     false},
    {"MinisterOnly", false, true, false, "isCanStory7", "vehicle/kingHead", "kingHead", false,
     true},
    {"PrincessAndYellowWaiter", true, false, true, "isCanStory13", "kingSit", "palaceKingLaughDead",
     true, false},
    {"MinisterAndYellowWaiter", false, true, true, "isCanStory14", "kingSit", "palaceKingLaughDead",
     false, true},
    {"YellowWaiterOnly", false, false, true, "isCanStory12", "kingSit", "palaceKingLaughDead",
     false, false},
    {"AllThree", true, true, true, "isCanStory8", "kingSit", "palaceKingLaughDead", true, true},
};

void PrintTo(const SceneCase& c, std::ostream* os) {
  *os << c.name;
}

class PalaceScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(PalaceScene, PlaysToItsEndThenUnlocksItsStoryTakesALifeAndReturnsToTheMenu) {
  const SceneCase c = GetParam();
  const std::string panel = "/Canvas/UIPalace/";
  const std::string watched = panel + c.watched;
  std::string s = enterPalace(c.p, c.m, c.y, 5);
  // The scene's final state begins, and the panel is still there while it plays.
  s += "until state " + watched + " " + c.state + " max 30s\n";
  s += "expect panel UIPalace\nexpect nopref " + std::string(c.key) + "\n";
  s += "dump " + watched + "\n";
  if (c.y) {
    // The yellow waiter's wine shows only once the death laugh is well under way.
    s += "frames 30\nexpect inactive " + panel + "yellowWine\n";
    s += "frames 24\nexpect active " + panel + "yellowWine\n";
  }
  s += std::string("expect ") + (c.princessRed ? "active " : "inactive ") + panel + "princessRed\n";
  s += std::string("expect ") + (c.ministerRed ? "active " : "inactive ") + panel + "ministerRed\n";
  s += "until gone UIPalace max 10s\nframes 2\n";
  s += "expect panel UIStart\nexpect pref " + std::string(c.key) + " == 1\n";
  s += "expect pref HeartNum == 4\n";
  for (const char* other : kPalaceStories)
    if (std::string(other) != c.key) s += std::string("expect nopref ") + other + "\n";
  const lb::test::ScriptRun r = lb::test::runScriptText(s);
  ASSERT_EQ(r.status, 0) << r.errors;

  // The final state had played through once, and no more, when the palace ended.
  const auto dumps = r.dumps(watched);
  ASSERT_EQ(dumps.size(), 1u);
  const int64_t began = dumps[0]["frame"].get<int64_t>();
  int64_t ended = -1;
  for (const auto& e : r.of("panel"))
    if (e["op"] == "destroy" && e["name"] == "UIPalace") ended = e["frame"].get<int64_t>();
  ASSERT_GT(ended, began);
  EXPECT_TRUE(r.of("error").empty()) << r.of("error").front().dump();

  const std::string loop = c.p && c.m && !c.y ? "WinSource" : "FailSource";
  const std::string other = loop == "WinSource" ? "FailSource" : "WinSource";
  const Music m = music(r);
  const std::vector<std::string> expected = {"main play", "main stop", loop + " play",
                                             loop + " stop", "main play"};
  EXPECT_EQ(m.ops, expected) << "the menu's music, the palace's loop, the menu's music again";
}

INSTANTIATE_TEST_SUITE_P(SevenScenes, PalaceScene, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// The palace fires the standing king's walk trigger every frame: his walk must still be played
// once, on to its end, and lead to his fear.
TEST(Palace, TheStandingKingWalksInOnceAlthoughHisTriggerFiresEveryFrame) {
  const std::string king = "/Canvas/UIPalace/kingStand";
  std::string s = enterPalace(true, false, false, 5);
  s += "frames 30\ndump " + king + "\n";
  s += "frames 45\ndump " + king + "\n";
  s += "until state " + king + " Fear max 5s\nframes 20\nexpect state " + king + " Fear\n";
  const lb::test::ScriptRun r = lb::test::runScriptText(s);
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto dumps = r.dumps(king);
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[0]["animator"]["state"], "Walk");
  EXPECT_EQ(dumps[1]["animator"]["state"], "Walk");
  EXPECT_GT(dumps[1]["animator"]["time"].get<double>(), dumps[0]["animator"]["time"].get<double>());
  EXPECT_LT(dumps[0]["pos"][0].get<double>(), dumps[1]["pos"][0].get<double>())
      << "he walks on towards the throne";
}

struct NoMeetingCase {
  int hearts, left;
};

// A king who met nobody comes home to his hall alone: on his throne among his soldiers, nobody
// cheering, for three seconds; then the menu, one life spent and no story.
TEST(Palace, WithoutAnyMeetingTheKingSitsAloneForThreeSecondsWithoutAStory) {
  for (const NoMeetingCase c : {NoMeetingCase{5, 4}, NoMeetingCase{0, 0}}) {
    SCOPED_TRACE(c.hearts);
    std::string s = enterPalace(false, false, false, c.hearts);
    s += "frames 2\nexpect active /Canvas/UIPalace/kingSit\n";
    s += "expect active /Canvas/UIPalace/cheerSoldier\n";
    s += "dump /Canvas/UIPalace/cheerSoldier\n";
    s += "until panel UIStart max 4s\nframes 1\n";
    s += "expect pref HeartNum == " + std::to_string(c.left) + "\n";
    for (const char* key : kPalaceStories) s += std::string("expect nopref ") + key + "\n";
    const lb::test::ScriptRun r = lb::test::runScriptText(s);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_FALSE(r.lastDump("/Canvas/UIPalace/cheerSoldier")["animator"]["enabled"].get<bool>())
        << "the soldiers do not cheer";
    int64_t created = -1, destroyed = -1;
    for (const auto& e : r.of("panel"))
      if (e["name"] == "UIPalace")
        (e["op"] == "create" ? created : destroyed) = e["frame"].get<int64_t>();
    EXPECT_GE(destroyed - created, 89) << "about three seconds in the hall";
    EXPECT_LE(destroyed - created, 92) << "about three seconds in the hall";
    const std::vector<std::string> expected = {"main play", "main stop", "FailSource play",
                                               "FailSource stop", "main play"};
    EXPECT_EQ(music(r).ops, expected);
  }
}

TEST(Palace, TheTemplateBindsEveryReferenceAndItsClipsLoad) {
  lookback::registerGameClasses();
  lb::World world(lb::test::builtResources());
  std::string err;
  ASSERT_TRUE(world.templates().get("UIPalace", &err)) << err;
  lb::Object* panel = world.instantiate("UIPalace", nullptr);
  ASSERT_NE(panel, nullptr);
  const std::vector<std::string> unbound = lb::test::unboundReferences(*panel);
  EXPECT_TRUE(unbound.empty()) << unbound.front();
  // The controllers of objects that start switched off load only when shown; load them all.
  int controllers = 0;
  for (const auto& f : fs::directory_iterator(lb::test::builtResources().resourceDir / "anim")) {
    const std::string file = f.path().filename().string();
    const std::string suffix = ".controller.json";
    if (file.rfind("palace_", 0) != 0 || file.size() <= suffix.size()) continue;
    if (file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    ++controllers;
    const std::string name = file.substr(0, file.size() - suffix.size());
    EXPECT_NE(world.anims().controller(name, &err), nullptr) << err;
  }
  EXPECT_GT(controllers, 0);
}

}  // namespace
