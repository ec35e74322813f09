// The story collection: each unlocked card replays its own ending over the whole screen, a
// locked card shows nothing of its picture, and a card unlocked by the run just ended is marked
// as new until the collection has been opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_lib/desktop_host.h"
#include "app/app_lib/script_runner.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/render/renderer.h"
#include "engine/ui/frame_painter.h"
#include "engine/ui/ui.h"
#include "game/menu/new_stories.h"
#include "game/menu/story_found.h"
#include "game/startup/game.h"
#include "tests/support/script_run.h"
#include "tests/support/shapes.h"

namespace {

using lb::Json;
using lb::test::ScriptRun;

const std::string kMenu = "/Canvas/UIStart";
const std::string kCenter = kMenu + "/Center";
const std::string kStories = kCenter + "/StoryCollect/Stories";

std::string card(int n) {
  return kStories + "/Story" + std::to_string(n);
}
std::string player(int n) {
  return kMenu + "/Replay/Video" + std::to_string(n);
}

bool activeIn(const ScriptRun& r, const std::string& path, std::size_t index) {
  const auto d = r.dumps(path);
  return index < d.size() && d[index].value("active", false);
}

std::vector<std::string> videoOps(const ScriptRun& r, const std::string& path) {
  std::vector<std::string> ops;
  for (const auto& e : r.of("video"))
    if (e.value("path", "") == path) ops.push_back(e.value("op", ""));
  return ops;
}

std::vector<int> hostItems(const ScriptRun& r) {
  std::vector<int> out;
  for (const auto& e : r.of("host"))
    if (e.value("method", "") == "VantorSendToAndroidWithItemInfo") out.push_back(e["args"][0]);
  return out;
}

// --- the replay ---

class ReplayShapes : public ::testing::TestWithParam<lb::test::Shape> {
 protected:
  void SetUp() override {
    lookback::registerGameClasses();
    lookback::resetGameStatics();
    world_ = std::make_unique<lb::World>(lb::test::builtResourcesOn(GetParam()));
    world_->setHost(&host_);
    world_->requestResolution(GetParam().renderW, GetParam().renderH, true);
    for (int n = 1; n <= 14; ++n) world_->prefs().setInt("isCanStory" + std::to_string(n), 1);
    world_->loadScene("SampleScene");
    world_->runFrame();
  }
  void TearDown() override {
    world_->shutdown();
    lookback::resetGameStatics();
  }

  void click(const std::string& path) {
    lb::Object* o = world_->find(path);
    ASSERT_NE(o, nullptr) << path;
    auto* b = o->get<lb::Button>();
    ASSERT_NE(b, nullptr) << path;
    b->click();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) world_->runFrame();
  }
  // The video pictures the frame draws now, and the mats drawn beside them.
  std::vector<lb::DrawItem> videoDraws(std::vector<lb::DrawItem>* mats = nullptr) {
    lb::SoftwareRenderer r;
    r.setErrorReporter([](const std::string&) {});
    r.resize(GetParam().renderW, GetParam().renderH);
    std::vector<lb::DrawItem> items, videos;
    lb::collectDraws(*world_, r, items);
    for (const auto& item : items)
      if (item.slot == 1)
        videos.push_back(item);
      else if (mats && (item.slot == 3 || item.slot == 4) && item.owner != nullptr &&
               static_cast<const lb::Object*>(item.owner)->get<lb::VideoPlayer>())
        mats->push_back(item);
    return videos;
  }
  lb::World& w() { return *world_; }

 private:
  lb::DesktopHost host_{[this] { return world_.get(); }};
  std::unique_ptr<lb::World> world_;
};

// Each card plays its own recorded ending, alone and whole: the clip keeps its shape and is as
// large as the screen holds, reaching two opposite edges, and the bands it leaves are a mat of
// the clip's own edge colours; the replay's close button brings the collection back.
TEST_P(ReplayShapes, EachCardPlaysItsOwnEndingWholeOnAMatOfItsColours) {
  const lb::test::Shape& shape = GetParam();
  click(kCenter + "/StoryBtn");
  frames(10);
  for (int n = 1; n <= 14; ++n) {
    SCOPED_TRACE("story " + std::to_string(n) + " on the " + shape.name + " display");
    click(card(n) + "/Card");
    frames(3);
    std::vector<lb::DrawItem> mats;
    const auto draws = videoDraws(&mats);
    ASSERT_EQ(draws.size(), 1u) << "one ending plays at a time";
    const lb::DrawItem& d = draws.front();
    EXPECT_EQ(d.owner, w().find(player(n)));
    ASSERT_NE(d.image.texture, nullptr);
    const std::string frame = d.image.texture->name;
    EXPECT_EQ(frame.rfind("../video/ending_" + std::to_string(n) + "/", 0), 0u)
        << "shows " << frame << ", not a frame of its own clip";
    const lb::ImageRGBA& clip = d.image.texture->image;
    ASSERT_GT(clip.height, 0);
    EXPECT_NEAR((d.image.x1 - d.image.x0) / (d.image.y1 - d.image.y0),
                static_cast<float>(clip.width) / clip.height, 0.01);
    // Nothing of the clip is cut: it lies inside the screen and touches two opposite edges.
    EXPECT_GE(d.box.x0, 0);
    EXPECT_GE(d.box.y0, 0);
    EXPECT_LE(d.box.x1, shape.renderW);
    EXPECT_LE(d.box.y1, shape.renderH);
    const bool across = d.box.x0 <= 1 && d.box.x1 >= shape.renderW - 1;
    const bool upDown = d.box.y0 <= 1 && d.box.y1 >= shape.renderH - 1;
    EXPECT_TRUE(across || upDown) << "the clip is smaller than the screen holds";
    // The mats fill the rest, each in the colour of the clip's edge beside it.
    long long covered = static_cast<long long>(d.box.x1 - d.box.x0) * (d.box.y1 - d.box.y0);
    for (const lb::DrawItem& mat : mats) {
      EXPECT_EQ(mat.owner, d.owner);
      EXPECT_EQ(mat.image.texture, nullptr);
      covered += static_cast<long long>(mat.box.x1 - mat.box.x0) * (mat.box.y1 - mat.box.y0);
      // Where the mat lies beside the clip, told by the centres of their boxes.
      const int dx = (mat.box.x0 + mat.box.x1) - (d.box.x0 + d.box.x1);
      const int dy = (mat.box.y0 + mat.box.y1) - (d.box.y0 + d.box.y1);
      const bool vertical = std::abs(dy) > std::abs(dx);
      const bool above = vertical && dy < 0, below = vertical && dy > 0, left = !vertical && dx < 0;
      // The clip's outer strip beside the mat, a twelfth of its size deep.
      const bool side = !above && !below;
      const int depth = std::max(1, (side ? clip.width : clip.height) / 12);
      const int xa = !side ? 0 : left ? 0 : clip.width - depth;
      const int xb = !side ? clip.width : xa + depth;
      const int ya = side ? 0 : above ? 0 : clip.height - depth;
      const int yb = side ? clip.height : ya + depth;
      double sum = 0;
      for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x)
          sum += clip.pixels[(static_cast<std::size_t>(y) * clip.width + x) * 4];
      const double count = static_cast<double>(xb - xa) * (yb - ya);
      EXPECT_NEAR(mat.image.color.r, sum / count / 255, 1e-3) << "the mat's red";
    }
    EXPECT_GE(covered, static_cast<long long>(shape.renderW) * shape.renderH * 99 / 100);
    click(kMenu + "/Replay/Close");
    frames(1);
    EXPECT_TRUE(videoDraws().empty());
    EXPECT_FALSE(w().find(kMenu + "/Replay")->activeInHierarchy());
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, ReplayShapes, ::testing::ValuesIn(lb::test::kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A tap anywhere, the back key and the close button each end the replay and leave the
// collection open; the back key does nothing else (the game does not end).
TEST(StoryReplay, ClosesOnATapOnTheBackKeyAndOnItsButton) {
  const struct {
    const char* name;
    const char* close;
  } cases[] = {
      {"tap", "tap"},
      {"back key", "back"},
      {"close button", "click /Canvas/UIStart/Replay/Close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptRun r = lb::test::runScriptText(R"(
pref int isCanStory7 1
frames 2
click /Canvas/UIStart/Center/StoryBtn
frames 10
click /Canvas/UIStart/Center/StoryCollect/Stories/Story7/Card
frames 30
dump /Canvas/UIStart/Replay
)" + std::string(c.close) + R"(
frames 2
dump /Canvas/UIStart/Replay
dump /Canvas/UIStart UIStart.isHadClickStory
)");
    ASSERT_EQ(r.status, 0) << r.failure();
    EXPECT_TRUE(activeIn(r, kMenu + "/Replay", 0));
    EXPECT_FALSE(activeIn(r, kMenu + "/Replay", 1));
    EXPECT_EQ(videoOps(r, player(7)), (std::vector<std::string>{"enable", "disable"}));
    EXPECT_TRUE(r.lastDump(kMenu)["UIStart.isHadClickStory"].get<bool>());
    EXPECT_EQ(hostItems(r), std::vector<int>{0}) << "only the menu's own start is told";
  }
}

// A locked card draws nothing under its cover and its click plays nothing; once its ending is
// stored the card and its picture are back.
TEST(StoryCards, ALockedCardShowsNothingOfItsPicture) {
  const ScriptRun r = lb::test::runScriptText(R"(
pref int isCanStory2 1
frames 2
click /Canvas/UIStart/Center/StoryBtn
frames 10
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story2/Card
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story6/Card
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story6/Lock
click /Canvas/UIStart/Center/StoryCollect/Stories/Story6/Lock
dump /Canvas/UIStart/Replay
)");
  // The click on a cover finds no button: the runner says so and stops there.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(activeIn(r, card(2) + "/Card", 0));
  EXPECT_FALSE(activeIn(r, card(6) + "/Card", 0));
  EXPECT_TRUE(activeIn(r, card(6) + "/Lock", 0));
  EXPECT_TRUE(r.dumps(kMenu + "/Replay").empty()) << "the script went on past the cover";
  EXPECT_TRUE(r.of("video").empty());

  const ScriptRun later = lb::test::runScriptText(R"(
frames 2
pref int isCanStory6 1
destroy /Canvas/UIStart
frames 1
load UIStart
frames 2
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story6/Card
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story6/Lock
)");
  ASSERT_EQ(later.status, 0) << later.failure();
  EXPECT_TRUE(activeIn(later, card(6) + "/Card", 0));
  EXPECT_FALSE(activeIn(later, card(6) + "/Lock", 0));
}

// --- the new mark ---

std::string dumpMarks() {
  std::string text = "dump /Canvas/UIStart/Center/StoryBtn/New\n";
  for (int n : {1, 3}) text += "dump " + card(n) + "/New\n";
  return text;
}

// The capture ends a run in the assassin level and stores its ending: the next menu marks that
// card and the collection button, a restart keeps the marks, opening the collection clears the
// button's mark at once and the card's when it closes, and they stay cleared after a restart.
TEST(StoryNewMark, SetByTheEndingKeptOverARestartClearedOnceSeen) {
  const ScriptRun r = lb::test::runScriptText(R"(
language en
seed 5
pref int isCanStory3 1
frames 2
)" + dumpMarks() + R"(
click /Canvas/UIStart/Center/StartBtn
until field /Canvas/UIFight UIFight.isGameStartMove == false max 5s
press
until panel UIStart max 30s
release
frames 2
expect pref newStories == "1"
)" + dumpMarks() + R"(
restart
frames 2
)" + dumpMarks() + R"(
click /Canvas/UIStart/Center/StoryBtn
frames 10
expect nopref newStories
)" + dumpMarks() + R"(
click /Canvas/UIStart/Center/StoryCollect/Close
frames 10
)" + dumpMarks() + R"(
restart
frames 2
)" + dumpMarks());
  ASSERT_EQ(r.status, 0) << r.failure();
  const std::string button = kCenter + "/StoryBtn/New";
  struct Seen {
    const char* when;
    bool button, story1, story3;
  };
  const Seen seen[] = {
      {"first menu: story 3 was unlocked before", false, false, false},
      {"after the capture", true, true, false},
      {"after a restart", true, true, false},
      {"collection open", false, true, false},
      {"collection closed", false, false, false},
      {"after another restart", false, false, false},
  };
  for (std::size_t i = 0; i < std::size(seen); ++i) {
    SCOPED_TRACE(seen[i].when);
    EXPECT_EQ(activeIn(r, button, i), seen[i].button);
    EXPECT_EQ(activeIn(r, card(1) + "/New", i), seen[i].story1);
    EXPECT_EQ(activeIn(r, card(3) + "/New", i), seen[i].story3);
  }
}

// A damaged mark marks nothing and says so; the unlocked stories are untouched, and the next
// ending writes a sound mark over it.
TEST(StoryNewMark, ABadStoredValueReadsAsNothingNew) {
  const struct {
    const char* name;
    const char* pref;
    const char* logged;
  } cases[] = {
      {"a number", "pref int newStories 3",
       "UIStart: the stored \"newStories\" is a number, not a list; nothing is marked new"},
      {"a story out of range", "pref string newStories \"3 15\"",
       "UIStart: the stored \"newStories\" \"3 15\" is not a list of stories 1 to 14; nothing "
       "is marked new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptRun r = lb::test::runScriptText(std::string(c.pref) + R"(
pref int isCanStory3 1
frames 2
destroy /Canvas/UIStart
frames 1
load UIStart
frames 2
)" + dumpMarks() + R"(
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story3/Lock
pref int isCanStory1 1
destroy /Canvas/UIStart
frames 1
load UIStart
frames 2
expect pref newStories == "1"
)" + dumpMarks());
    ASSERT_EQ(r.status, 0) << r.failure();
    bool logged = false;
    for (const auto& e : r.of("log")) logged = logged || e.value("text", "") == c.logged;
    EXPECT_TRUE(logged);
    EXPECT_FALSE(activeIn(r, kCenter + "/StoryBtn/New", 0));
    EXPECT_FALSE(activeIn(r, card(3) + "/New", 0));
    EXPECT_FALSE(activeIn(r, card(3) + "/Lock", 0)) << "story 3 stays unlocked";
    EXPECT_TRUE(activeIn(r, kCenter + "/StoryBtn/New", 1));
    EXPECT_TRUE(activeIn(r, card(1) + "/New", 1));
  }
}

TEST(NewStories, StoredTextsAreReadStrictly) {
  const struct {
    const char* text;
    std::optional<std::vector<int>> stories;
  } cases[] = {
      {"", std::vector<int>{}},
      {"7", std::vector<int>{7}},
      {"14 1 3", std::vector<int>{1, 3, 14}},
      {"0", std::nullopt},
      {"15", std::nullopt},
      {"3 3", std::nullopt},
      {"03", std::nullopt},
      {"+3", std::nullopt},
      {"3,14", std::nullopt},
      {"3  14", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(new_stories::parse(c.text), c.stories);
  }
  EXPECT_EQ(new_stories::format({14, 3, 3, 1}), "1 3 14");
  EXPECT_EQ(new_stories::parse(new_stories::format({14, 3, 1})), (std::vector<int>{1, 3, 14}));
}

}  // namespace

// --- titles, hints, the day found and the count ---

std::string textOf(const ScriptRun& r, const std::string& path, std::size_t index = 0) {
  const auto d = r.dumps(path);
  return index < d.size() ? d[index].value("text", "") : "<no dump of " + path + ">";
}

int logCount(const ScriptRun& r, const std::string& text) {
  int n = 0;
  for (const auto& e : r.of("log")) n += e.value("text", "") == text;
  return n;
}

// A story found without a day stored gets today's, shown under its card in the system language;
// a day already stored is kept; a bad stored day is said once and shows nothing, and is left as
// it is. The button and the header count what is found, again after a run finds one more.
TEST(StoryCards, FoundDayStoredAndShownBadDayHandledAndTheCountFollows) {
  for (const char* language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    const bool zh = std::string(language) == "zh";
    const std::string found = zh ? "/Found/Found_cn" : "/Found/Found_en";
    const ScriptRun r = lb::test::runScriptText(std::string("language ") + language + R"(
clock 2027-01-04T10:00:00
pref int isCanStory3 1
pref int isCanStory5 1
pref string storyFound5 2026-12-31
pref int isCanStory11 1
pref string storyFound11 2026-02-30
frames 2
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story3)" +
                                                found + R"(
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story5)" +
                                                found + R"(
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story11/Found
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story11/Hint
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story4/Hint
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story4/Found
dump /Canvas/UIStart/Center/StoryBtn/Count
dump /Canvas/UIStart/Center/StoryCollect/Count
expect pref storyFound11 == "2026-02-30"
expect nopref storyFound4
advance-clock 24h
pref int isCanStory4 1
destroy /Canvas/UIStart
frames 1
load UIStart
frames 2
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story4)" +
                                                found + R"(
dump /Canvas/UIStart/Center/StoryCollect/Stories/Story3)" +
                                                found + R"(
dump /Canvas/UIStart/Center/StoryBtn/Count
dump /Canvas/UIStart/Center/StoryCollect/Count
)");
    ASSERT_EQ(r.status, 0) << r.failure();
    const std::string prefix = zh ? "发现于 " : "found ";
    EXPECT_EQ(textOf(r, card(3) + found), prefix + "2027-01-04");
    EXPECT_EQ(textOf(r, card(5) + found), prefix + "2026-12-31");
    EXPECT_TRUE(activeIn(r, card(3) + found, 0));
    EXPECT_FALSE(activeIn(r, card(11) + "/Found", 0)) << "a bad day shows nothing";
    EXPECT_FALSE(activeIn(r, card(11) + "/Hint", 0)) << "a found story has no hint";
    EXPECT_TRUE(activeIn(r, card(4) + "/Hint", 0));
    EXPECT_FALSE(activeIn(r, card(4) + "/Found", 0));
    // Said at each menu start that reads it, one line each time.
    EXPECT_EQ(logCount(r,
                       "UIStart: the stored \"storyFound11\" \"2026-02-30\" is not a day; no "
                       "date is shown"),
              2);
    EXPECT_EQ(textOf(r, kCenter + "/StoryBtn/Count"), "3 / 14");
    EXPECT_EQ(textOf(r, kCenter + "/StoryCollect/Count"), "3 / 14");
    EXPECT_EQ(textOf(r, card(4) + found), prefix + "2027-01-05");
    EXPECT_EQ(textOf(r, card(3) + found), prefix + "2027-01-04") << "the first day is kept";
    EXPECT_EQ(textOf(r, kCenter + "/StoryBtn/Count", 1), "4 / 14");
    EXPECT_EQ(textOf(r, kCenter + "/StoryCollect/Count", 1), "4 / 14");
  }
}

// Stored days: only real dates in the form the game writes are read.
TEST(StoryCards, OnlyRealDaysReadAsAStoredDay) {
  for (const char* good : {"2027-01-04", "2024-02-29", "1970-01-01", "9999-12-31"})
    EXPECT_TRUE(story_found::isDay(good)) << good;
  for (const char* bad : {"", "2027-1-04", "2027-01-4 ", "2027/01/04", "2023-02-29", "2027-13-01",
                          "2027-00-10", "2027-04-31", "1969-12-31", "+027-01-04", "２０２７-01-04"})
    EXPECT_FALSE(story_found::isDay(bad)) << bad;
}

// Every card has a title on one line and a hint, in both languages, each fitting its box; the
// titles tell the fourteen apart; and with the collection open at each shape every text of it
// lies on the screen.
TEST_P(ReplayShapes, EveryCardHasATitleAndAHintThatFitTheirBoxesOnTheScreen) {
  const lb::test::Shape& shape = GetParam();
  click(kCenter + "/StoryBtn");
  frames(10);
  lb::SoftwareRenderer measure;
  std::vector<std::string> titles;
  for (int n = 1; n <= 14; ++n) {
    for (const char* lang : {"_cn", "_en"}) {
      for (const char* line : {"Title", "Hint"}) {
        const std::string path = card(n) + "/" + line + "/" + line + lang;
        SCOPED_TRACE(path);
        const lb::Object* o = w().find(path);
        ASSERT_NE(o, nullptr);
        const auto* t = o->get<lb::Text>();
        ASSERT_NE(t, nullptr);
        ASSERT_FALSE(t->text.empty());
        EXPECT_NE(t->text, line) << "still the template's placeholder";
        int lines = 0;
        const float h = measure.textHeight(t->text, t->fontSize, t->bold, t->outline.a > 0,
                                           o->size().x, &lines);
        ASSERT_GT(h, 0);
        EXPECT_LE(h, o->size().y) << t->text << " is taller than its box";
        if (std::string(line) == "Title") {
          EXPECT_EQ(lines, 1) << t->text;
          titles.push_back(t->text);
        }
      }
    }
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(std::adjacent_find(titles.begin(), titles.end()), titles.end()) << "two alike";
  // Every line of every card is drawn (the hint of a locked one, the day of a found one).
  for (int n = 1; n <= 14; ++n)
    for (const char* line : {"/Hint", "/Found"}) w().find(card(n) + line)->setActive(true);
  lb::SoftwareRenderer r;
  r.setErrorReporter([](const std::string&) {});
  r.resize(shape.renderW, shape.renderH);
  std::vector<lb::DrawItem> items;
  lb::collectDraws(w(), r, items);
  const lb::Object* collection = w().find(kCenter + "/StoryCollect");
  int texts = 0;
  for (const auto& item : items) {
    if (item.kind != lb::DrawItem::Kind::Text) continue;
    const auto* o = static_cast<const lb::Object*>(item.owner);
    bool inside = false;
    for (const lb::Object* up = o; up && !inside; up = up->parent()) inside = up == collection;
    if (!inside) continue;
    ++texts;
    // The box the text is laid out in, in pixels.
    const lb::Affine m = lb::canvasToPixels(w(), shape.renderW, shape.renderH) * o->localToWorld();
    const lb::Vec2 a = m.apply({item.text.x0, item.text.y0}),
                   b = m.apply({item.text.x1, item.text.y1});
    EXPECT_GE(std::min(a.x, b.x), 0) << o->path();
    EXPECT_GE(std::min(a.y, b.y), 0) << o->path();
    EXPECT_LE(std::max(a.x, b.x), shape.renderW) << o->path();
    EXPECT_LE(std::max(a.y, b.y), shape.renderH) << o->path();
  }
  EXPECT_GE(texts, 14 * 3) << "the collection's texts are drawn";
}

// The control that erases everything sits in a corner of the screen, smaller than a life icon's
// row and well apart from it, at each shape, so it cannot be taken for part of the lives.
TEST_P(ReplayShapes, TheEraseControlSitsInACornerApartFromTheLives) {
  const lb::test::Shape& shape = GetParam();
  lb::SoftwareRenderer r;
  r.setErrorReporter([](const std::string&) {});
  r.resize(shape.renderW, shape.renderH);
  std::vector<lb::DrawItem> items;
  lb::collectDraws(w(), r, items);
  const lb::Object* reset = w().find(kCenter + "/ResetBtn");
  const lb::Object* top = w().find(kCenter + "/Top");
  ASSERT_NE(reset, nullptr);
  ASSERT_NE(top, nullptr);
  lb::PixelBox button{}, lives{shape.renderW, shape.renderH, 0, 0};
  for (const auto& item : items) {
    const auto* o = static_cast<const lb::Object*>(item.owner);
    if (o == reset) button = item.box;
    if (o && o->parent() && o->parent()->parent() == top) {
      lives.x0 = std::min(lives.x0, item.box.x0);
      lives.y0 = std::min(lives.y0, item.box.y0);
      lives.x1 = std::max(lives.x1, item.box.x1);
      lives.y1 = std::max(lives.y1, item.box.y1);
    }
  }
  ASSERT_FALSE(button.empty()) << "the erase control is drawn";
  ASSERT_FALSE(lives.empty()) << "the lives are drawn";
  const int near = shape.renderW / 10;
  const bool side = button.x0 <= near || button.x1 >= shape.renderW - near;
  const bool end = button.y0 <= near || button.y1 >= shape.renderH - near;
  EXPECT_TRUE(side && end) << "not in a corner: " << button.x0 << "," << button.y0;
  const int gap = std::max(
      {lives.x0 - button.x1, button.x0 - lives.x1, lives.y0 - button.y1, button.y0 - lives.y1});
  EXPECT_GT(gap, 3 * (button.y1 - button.y0)) << "too close to the lives";
  EXPECT_LT(button.y1 - button.y0, lives.y1 - lives.y0) << "as large as the lives";
}

// --- the replay's captions ---

// A caption as the screen shows it: its text and its box as fractions of the scene's picture
// (the screen for the live ending, the clip's box for a replay), so that both can be compared.
struct Caption {
  std::string text;
  float x0, y0, x1, y1;
};

// The captions laid over the scene (SceneOverlay) below `root` that the frame shows, each
// placed within the picture box (pixels) given.
std::vector<Caption> captionsIn(lb::World& world, lb::Object& root, int w, int h, float bx0,
                                float by0, float bx1, float by1) {
  std::vector<Caption> out;
  const lb::Affine toPixels = lb::canvasToPixels(world, w, h);
  std::function<void(lb::Object&, bool)> walk = [&](lb::Object& o, bool over) {
    if (!o.activeSelf()) return;
    over = over || o.get<lb::SceneOverlay>();
    if (auto* t = o.get<lb::Text>(); over && t && t->enabled()) {
      const lb::Vec2 s = o.size(), pv = o.rect().pivot;
      const lb::Affine m = toPixels * o.localToWorld();
      const lb::Vec2 a = m.apply({-pv.x * s.x, -pv.y * s.y});
      const lb::Vec2 b = m.apply({(1 - pv.x) * s.x, (1 - pv.y) * s.y});
      const auto fx = [&](float x) { return (x - bx0) / (bx1 - bx0); };
      const auto fy = [&](float y) { return (y - by0) / (by1 - by0); };
      out.push_back({t->text, fx(std::min(a.x, b.x)), fy(std::min(a.y, b.y)),
                     fx(std::max(a.x, b.x)), fy(std::max(a.y, b.y))});
    }
    for (const auto& c : o.children()) walk(*c, over);
  };
  walk(root, false);
  return out;
}

std::string describe(const std::vector<Caption>& cs) {
  std::string s;
  for (const auto& c : cs)
    s += "\"" + c.text + "\" at " + std::to_string(c.x0) + "," + std::to_string(c.y0) + "-" +
         std::to_string(c.x1) + "," + std::to_string(c.y1) + "; ";
  return s.empty() ? "none" : s;
}

// The clip's skip as the build records it (resources/CMakeLists.txt: "ending_N:SKIP").
int clipSkip(int n) {
  std::ifstream in(std::string(LOOKBACK_SOURCE_DIR) + "/resources/CMakeLists.txt");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const std::string key = " ending_" + std::to_string(n) + ":";
  const std::size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}

// The live ending, played by the script its clip is recorded from, in a language: the captions
// it shows at each frame the clip keeps (every fourth after the skipped ones).
std::vector<std::vector<Caption>> liveCaptions(int n, bool chinese) {
  std::ifstream in(std::string(LOOKBACK_SOURCE_DIR) + "/resources/video/scripts/ending_" +
                   std::to_string(n) + ".txt");
  std::string script{std::istreambuf_iterator<char>(in), {}};
  const std::size_t at = script.find("language en");
  if (at == std::string::npos) return {};
  if (chinese) script.replace(at, 11, "language zh");
  const int skip = clipSkip(n);
  std::vector<std::vector<Caption>> out;
  lb::ScriptOptions run;
  int64_t ran = 0;
  run.afterFrame = [&](lb::World& world) {
    const int64_t index = ran++ - skip;
    if (index < 0 || index % 4 != 0) return;
    lb::Object* canvas = world.find("/Canvas");
    out.push_back(canvas ? captionsIn(world, *canvas, 1080, 1920, 0, 0, 1080, 1920)
                         : std::vector<Caption>{});
  };
  if (skip < 0 || lb::runScriptText(script, run) != 0) return {};
  return out;
}

// A replay is the live ending with its caption drawn afresh over the clip, in the player's
// language: at every frame of the clip it shows the caption the live ending showed then, with the
// same text, in the same place and size on the scene, on every shape; and the clip itself was
// recorded without it.
TEST(StoryReplay, ShowsTheLiveEndingsCaptionInThePlayersLanguageAtItsTimeAndPlace) {
  for (const bool chinese : {true, false}) {
    for (const int n : {2, 3, 4, 5, 6}) {
      SCOPED_TRACE("story " + std::to_string(n) + (chinese ? " in Chinese" : " in English"));
      lookback::registerGameClasses();
      lookback::resetGameStatics();
      const auto live = liveCaptions(n, chinese);
      ASSERT_FALSE(live.empty());
      ASSERT_TRUE(std::any_of(live.begin(), live.end(), [](const auto& c) { return !c.empty(); }))
          << "the live ending shows no caption";
      for (const lb::test::Shape& shape : lb::test::kShapes) {
        SCOPED_TRACE(std::string("on the ") + shape.name + " display");
        lookback::resetGameStatics();
        lb::WorldSettings s = lb::test::builtResourcesOn(shape);
        s.chinese = chinese;
        lb::World world(s);
        world.requestResolution(shape.renderW, shape.renderH, true);
        world.prefs().setInt("isCanStory" + std::to_string(n), 1);
        world.loadScene("SampleScene");
        world.runFrame();
        lb::Object* cardButton = world.find(card(n) + "/Card");
        ASSERT_NE(cardButton, nullptr);
        cardButton->get<lb::Button>()->click();
        lb::Object* video = world.find(player(n));
        ASSERT_NE(video, nullptr);
        auto* v = video->get<lb::VideoPlayer>();
        int checked = -1;
        lb::PixelBox clip;
        for (int frame = 0; frame < 4 * static_cast<int>(live.size()) + 8; ++frame) {
          world.runFrame();
          const int at = v->frameShown();
          if (at <= checked || at >= static_cast<int>(live.size())) continue;
          checked = at;
          if (clip.empty()) {
            // Where the clip lies on the screen (it stays there while it plays).
            lb::SoftwareRenderer r;
            r.setErrorReporter([](const std::string&) {});
            r.resize(shape.renderW, shape.renderH);
            std::vector<lb::DrawItem> items;
            lb::collectDraws(world, r, items);
            for (const auto& item : items)
              if (item.slot == 1 && item.owner == video) clip = item.box;
            ASSERT_FALSE(clip.empty());
          }
          const auto shown = captionsIn(world, *video, shape.renderW, shape.renderH, clip.x0,
                                        clip.y0, clip.x1, clip.y1);
          const auto& want = live[static_cast<std::size_t>(at)];
          SCOPED_TRACE("clip frame " + std::to_string(at) + ": live " + describe(want) +
                       ", replay " + describe(shown));
          ASSERT_EQ(shown.size(), want.size());
          for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(shown[i].text, want[i].text);
            // A caption that grows in as it comes keeps its centre while it grows; its box is
            // compared once it stands at its size (as the ending's last frame shows it).
            const auto& last = live.back();
            const bool settled = i < last.size() && std::abs(want[i].x0 - last[i].x0) < 1e-4f &&
                                 std::abs(want[i].y1 - last[i].y1) < 1e-4f;
            EXPECT_NEAR((shown[i].x0 + shown[i].x1) / 2, (want[i].x0 + want[i].x1) / 2, 0.01f);
            EXPECT_NEAR((shown[i].y0 + shown[i].y1) / 2, (want[i].y0 + want[i].y1) / 2, 0.01f);
            if (!settled) continue;
            for (const auto& [got, expected] : {std::pair{shown[i].x0, want[i].x0},
                                                {shown[i].y0, want[i].y0},
                                                {shown[i].x1, want[i].x1},
                                                {shown[i].y1, want[i].y1}})
              EXPECT_NEAR(got, expected, 0.01f);
          }
        }
        EXPECT_EQ(checked, static_cast<int>(live.size()) - 1) << "the replay did not play through";
        world.shutdown();
      }
    }
  }
  lookback::resetGameStatics();
}
