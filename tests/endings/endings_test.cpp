// The ending panels run through the game's own scripts; the king's door trigger and the video
// player on small worlds of their own; the recorder on a short script.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_lib/record.h"
#include "app/app_lib/script_runner.h"
#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/net/image_codec.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/startup/game.h"
#include "game/world/king_win_controller.h"
#include "game/world/timer_manager.h"
#include "tests/support/script_run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using lb::test::TempDir;

// Adds questions about the panel events in the log of a finished script run.
struct ScriptRun : lb::test::ScriptRun {
  // Looks for a creation strictly later than `frame`. The game makes a UIStart at boot too, so a
  // return to the menu must be told from that one by its frame.
  bool panelCreatedAfter(const std::string& name, int64_t frame) const {
    for (const auto& e : of("panel"))
      if (e["op"] == "create" && e["name"] == name && e["frame"].get<int64_t>() > frame)
        return true;
    return false;
  }
  int64_t frameOfCreate(const std::string& name) const {
    for (const auto& e : of("panel"))
      if (e["op"] == "create" && e["name"] == name) return e["frame"].get<int64_t>();
    // -1 lies before any frame and would let panelCreatedAfter() accept the boot menu, so callers
    // ask about panels their script has loaded.
    return -1;
  }
};

// On a fresh data folder of its own.
ScriptRun run(const std::string& text) {
  return {lb::test::runScriptText(text)};
}

// --- the crown screen ---

struct Language {
  // The language as the script names it, the button that must appear in it and the one that must
  // stay hidden.
  const char* name;
  const char* shown;
  const char* hidden;
};

class CrownScreen : public ::testing::TestWithParam<Language> {};

TEST_P(CrownScreen, SendsHoldsFallsAndShowsTheButtonOfTheLanguage) {
  const Language lang = GetParam();
  // Frame 2 creates the panel, frame 3 starts it: the crown may move from 0.9 s after that.
  std::string s = std::string("language ") + lang.name + "\nframes 2\nload UIWC\nframes 1\n";
  // One dump a frame for 26 frames, about 0.87 s at 30 frames a second, which stays just inside
  // the 0.9 s of rest.
  for (int i = 0; i < 26; ++i) s += "frames 1\ndump /Canvas/UIWC/CrownPath/Crown\n";
  s += "expect inactive /Canvas/UIWC/button\nexpect inactive /Canvas/UIWC/button_en\n";
  // The panel's crown field turns null when the crown has been destroyed, and the button is
  // expected from then on.
  s += "until field /Canvas/UIWC UIWC.crown == null max 2s\n";
  s += std::string("expect active /Canvas/UIWC/") + lang.shown + "\n";
  s += std::string("expect inactive /Canvas/UIWC/") + lang.hidden + "\n";
  s += std::string("click /Canvas/UIWC/") + lang.shown + "\n";
  s += "expect gone UIWC\n";
  const ScriptRun r = run(s);
  ASSERT_EQ(r.status, 0) << r.errors;

  bool sent = false;
  // The arguments must be exactly the one number 8; other host calls in the log are passed over.
  for (const auto& h : r.of("host"))
    if (h["method"] == "VantorSendToAndroidWithItemInfo" && h["args"] == lb::Json::array({8}))
      sent = true;
  EXPECT_TRUE(sent);

  // Still for the first 0.9 s (27 frames after the start), then in motion.
  const auto crown = r.dumps("/Canvas/UIWC/CrownPath/Crown");
  ASSERT_EQ(crown.size(), 26u);
  // Compares whole positions, so a shift on any axis before the fall would fail.
  for (const auto& d : crown) EXPECT_EQ(d["pos"], crown.front()["pos"]) << d.dump();

  bool played = false;
  for (const auto& e : r.of("sound")) played |= e["channel"] == "wc" && e["op"] == "play";
  EXPECT_TRUE(played) << "the panel's own sound plays when the crown has landed";
  EXPECT_TRUE(r.panelCreatedAfter("UIStart", r.frameOfCreate("UIWC")));
}

// The last argument names the tests after the language, such as "zh", in place of a bare index.
INSTANTIATE_TEST_SUITE_P(BothLanguages, CrownScreen,
                         ::testing::Values(Language{"zh", "button", "button_en"},
                                           Language{"en", "button_en", "button"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrownScreen, CrownIsDestroyedInTheFrameItReachesMinus20) {
  // 28 frames are the starting frame and the 27 of the rest, so the dumps below cover the fall.
  std::string s = "frames 2\nload UIWC\nframes 28\n";
  // More dumps than the fall lasts, on purpose: the script is meant to run into the missing crown.
  for (int i = 0; i < 30; ++i) s += "frames 1\ndump /Canvas/UIWC/CrownPath/Crown\n";
  const ScriptRun r = run(s);
  // The dump after the removal finds no object and stops the script.
  ASSERT_EQ(r.status, 1);
  const auto crown = r.dumps("/Canvas/UIWC/CrownPath/Crown");
  ASSERT_GE(crown.size(), 2u);
  // The last position seen while the crown existed. A crown at 5, say, is still there; its next
  // step takes it to -25 and it is gone by the next dump.
  const float lastY = crown.back()["pos"][1].get<float>();
  EXPECT_GT(lastY, -20) << "a crown at or below -20 would have been destroyed";
  EXPECT_LE(lastY - 30, -20) << "the next step of 30 takes it to -20 or below";
  const float before = crown[crown.size() - 2]["pos"][1].get<float>();
  // Skipped when the last two dumps show the same height, as then there is no step to measure. A
  // step goes 30 down and 45 to the right.
  if (before != lastY) {
    EXPECT_FLOAT_EQ(before - lastY, 30);
    EXPECT_FLOAT_EQ(
        crown.back()["pos"][0].get<float>() - crown[crown.size() - 2]["pos"][0].get<float>(), 45);
  }
  const auto errs = r.of("expect");
  ASSERT_FALSE(errs.empty());
  // The stop must come from the missing crown and not from some other failure in the script.
  EXPECT_NE(errs.back()["detail"].get<std::string>().find("no object"), std::string::npos);
}

// --- the freak room ---

TEST(FreakRoom, ReturnsToTheMenuAfter13Seconds) {
  // 13 s are 390 frames. The panel must still be there after 388 and gone after 391, which leaves
  // the exact frame a little room.
  const ScriptRun r =
      run("frames 2\nload UIFreakRoom\nframes 1\n"
          "frames 388\nexpect panel UIFreakRoom\n"  // 12.93 s after the start
          "frames 3\nexpect gone UIFreakRoom\n");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(r.panelCreatedAfter("UIStart", r.frameOfCreate("UIFreakRoom")));
}

// The panel goes at 7 s and the script runs on to 17 s, well past the 13 s at which the menu would
// have been loaded. A delayed call must end with its panel.
TEST(FreakRoom, DestroyedSoonerNeverLoadsTheMenu) {
  const ScriptRun r =
      run("frames 2\nload UIFreakRoom\nframes 1\nwait 7s\ndestroy /Canvas/UIFreakRoom\n"
          "wait 10s\nexpect gone UIFreakRoom\n");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_FALSE(r.panelCreatedAfter("UIStart", r.frameOfCreate("UIFreakRoom")));
  // The call must not show up as a complaint about a missing target either.
  const auto errors = r.of("error");
  EXPECT_TRUE(std::none_of(errors.begin(), errors.end(), [](const lb::Json& e) {
    return e["text"].get<std::string>().find("CloneStart") != std::string::npos;
  }));
}

// --- the wedding ---

TEST(Wedding, ShowsTheHomeAndTheButtonAtFiveSeconds) {
  // A fresh run for each language, as the language is set before the panel is loaded and decides
  // which button appears.
  for (const Language lang :
       {Language{"zh", "button", "button_en"}, Language{"en", "button_en", "button"}}) {
    SCOPED_TRACE(lang.name);
    // The panel's name in the game is spelled UIWeeding, and the paths must follow it.
    const std::string p = "/Canvas/UIWeeding/";
    const ScriptRun r =
        run(std::string("language ") + lang.name +
            "\nframes 2\nload UIWeeding\nframes 1\nframes 147\n"  // 4.9 s
            "expect inactive " +
            p + "WeddingHome\nexpect inactive " + p + "button\n" + "expect inactive " + p +
            "button_en\nexpect active " + p + "flower1\n" +
            "frames 6\n"  // 5.1 s
            "expect active " +
            p + "WeddingHome\nexpect active " + p + "WeddingHome/Chopsticks\nexpect inactive " + p +
            "flower1\nexpect inactive " + p + "flower2\nexpect active " + p + lang.shown +
            "\nexpect inactive " + p + lang.hidden + "\nclick " + p + lang.shown +
            "\nexpect gone UIWeeding\n");
    // 5 s are 150 frames after the start: the script looks at 147 and again at 153. WeddingHome
    // appears with its Chopsticks while both flowers go away, and the click then has to remove the
    // panel.
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(r.panelCreatedAfter("UIStart", r.frameOfCreate("UIWeeding")));
  }
}

// --- the win screen ---

TEST(WinScreen, WalksToTheEndWhitensAndStoresTheEndingOnlyThroughItsButton) {
  // Shared by both runs below. It ends with the button shown and isCanStory2 still unset, so
  // whatever sets it has to come afterwards.
  const std::string walk =
      "frames 2\nload UIGameWin\nuntil field /Canvas/UIGameWin UIGameWin.isCanWhite == true max "
      "40s\ndump /Canvas/UIGameWin/Adytum\nexpect field /Canvas/UIGameWin UIGameWin.isChage == "
      "false\nuntil active /Canvas/UIGameWin/button_en max 2s\n"
      "expect inactive /Canvas/UIGameWin/King\nexpect active /Canvas/UIGameWin/Sit/KingSit\n"
      "expect nopref isCanStory2\n";
  const ScriptRun viaButton =
      run(walk +
          "click /Canvas/UIGameWin/button_en\nexpect pref isCanStory2 == 1\n"
          "expect gone UIGameWin\n");
  ASSERT_EQ(viaButton.status, 0) << viaButton.errors;
  // 874 steps of (-2, -0.43) from x 749, then in the frame that passes -1000 one more of
  // (-2, 0), then (-2, 0) steps until -1100 or below.
  const auto strip = viaButton.dumps("/Canvas/UIGameWin/Adytum");
  ASSERT_EQ(strip.size(), 1u);
  // 749 - 2 × 875 = -1001 passes -1000. From there 50 more steps of 2 lead to -1101, the first
  // value at or below -1100.
  EXPECT_FLOAT_EQ(strip[0]["pos"][0].get<float>(), -1101);
  // The strip sinks during the first 875 steps alone, about 376 in all. The tolerance allows for
  // rounding added up over that many float steps.
  EXPECT_NEAR(strip[0]["pos"][1].get<float>(), -875 * 0.43, 0.05);
  EXPECT_TRUE(viaButton.panelCreatedAfter("UIStart", viaButton.frameOfCreate("UIGameWin")));

  // The same walk, but the panel is destroyed without a click, so the ending must not be stored by
  // the whitening or by the panel's removal.
  const ScriptRun otherWay =
      run(walk + "destroy /Canvas/UIGameWin\nframes 2\nexpect nopref isCanStory2\n");
  EXPECT_EQ(otherWay.status, 0) << otherWay.errors;
}

// --- the king's door trigger ---

class KingTrigger : public ::testing::Test {
 protected:
  // Builds the smallest scene the controller needs: a canvas, the two doors under bgAllGolden/BG,
  // and the king with his collider and animator.
  void SetUp() override {
    lookback::registerGameClasses();
    // TimerManager's flags are static and outlive a world, so without the reset one test's win
    // would leak into the next.
    lookback::resetGameStatics();
    lb::WorldSettings s;
    s.resourceDir = res.path;
    s.artDir = res.path / "art";
    world = std::make_unique<lb::World>(s);
    lb::Object* canvas = world->createObject("Canvas");
    canvas->add<lb::Canvas>();
    lb::Object* golden = world->createObject("bgAllGolden", canvas);
    lb::Object* bg = world->createObject("BG", golden);
    for (const char* d : {"door1Pos", "door2Pos"}) {
      lb::Object* door = world->createObject(d, bg);
      auto* t = door->add<lb::TweenComponent>();
      // The door tweens start switched off, so finding them enabled later means the trigger opened
      // the doors.
      t->setEnabled(false);
      tweens.push_back(t);
    }
    king = world->createObject("King", canvas);
    king->add<lb::BoxCollider>();
    anim = king->add<lb::Animator>();
    trigger = king->add<KingWinController>();
    // Set after the reset, so that a test can see the trigger turn it off.
    TimerManager::isBGGoldMove = true;
  }
  // A door collider far away that moves onto the king in the next frame.
  void arrive(const std::string& name, const std::string& tag = "Door") {
    // Each call adds another door and leaves the earlier ones lying on the king, so a second call
    // tests a second arrival.
    lb::Object* door = world->createObject(name, world->find("/Canvas"));
    door->setTag(tag);
    door->setLocalPosition({5000, 0, 0});
    door->add<lb::BoxCollider>();
    // This frame lets the physics see the two colliders apart; the move onto the king is then a
    // fresh contact. Two further frames give the contact time to be reported.
    world->runFrame();
    door->setLocalPosition({0, 0, 0});
    world->runFrame();
    world->runFrame();
  }
  // Both tweens must run; one open door is not enough.
  bool doorsOpen() const { return tweens[0]->enabled() && tweens[1]->enabled(); }

  TempDir res;
  std::unique_ptr<lb::World> world;
  lb::Object* king = nullptr;
  lb::Animator* anim = nullptr;
  KingWinController* trigger = nullptr;
  std::vector<lb::TweenComponent*> tweens;
};

TEST_F(KingTrigger, DoorPosMarksTheArrivalAndUsesTheTriggerUp) {
  arrive("pos");
  EXPECT_TRUE(TimerManager::isWin);
  // isHadJudge is true while the trigger may still act and false once a door has been accepted.
  EXPECT_FALSE(trigger->isHadJudge);
  // The golden door comes second here and must change nothing: doors shut, animator running,
  // corridor still moving.
  arrive("bgAllGolden");
  EXPECT_FALSE(doorsOpen());
  EXPECT_TRUE(anim->enabled());
  EXPECT_TRUE(TimerManager::isBGGoldMove);
}

TEST_F(KingTrigger, GoldenDoorOpensTheDoorsStopsTheCorridorAndUsesTheTriggerUp) {
  arrive("bgAllGolden");
  EXPECT_TRUE(doorsOpen());
  EXPECT_FALSE(anim->enabled());
  EXPECT_FALSE(TimerManager::isBGGoldMove);
  EXPECT_FALSE(TimerManager::isWin);
  // The opposite order: once the golden door has used the trigger, reaching "pos" no longer counts
  // as a win.
  arrive("pos");
  EXPECT_FALSE(TimerManager::isWin);
}

TEST_F(KingTrigger, IgnoresOtherTagsAndNames) {
  // Right names under wrong tags, then the right tag on an unknown name. Tag and name must both
  // match, and a door that is ignored must not use the trigger up.
  arrive("pos", "Untagged");
  arrive("bgAllGolden", "Wall");
  arrive("door");
  EXPECT_FALSE(TimerManager::isWin);
  EXPECT_FALSE(doorsOpen());
  EXPECT_TRUE(trigger->isHadJudge);
}

// --- the video player ---

class VideoDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    lookback::registerGameClasses();
    // A clip of one red and one blue frame, with a green still picture, so the colour on screen
    // tells which picture was drawn.
    writeFrame("video/two/0000.png", 255, 0, 0);
    writeFrame("video/two/0001.png", 0, 0, 255);
    writeFrame("art/still.png", 0, 255, 0);
    lb::WorldSettings s;
    s.resourceDir = res.path;
    s.artDir = res.path / "art";
    world = std::make_unique<lb::World>(s);
    world->requestResolution(72, 128, false);
    lb::Object* canvas = world->createObject("Canvas");
    canvas->add<lb::Canvas>();
    lb::Object* screen = world->createObject("Screen", canvas);
    // Anchors at the corners and no offsets stretch the screen over the whole canvas, so the
    // centre pixel belongs to the picture.
    screen->rect().anchorMin = {0, 0};
    screen->rect().anchorMax = {1, 1};
    screen->setOffsets({0, 0}, {0, 0});
    player = screen->add<lb::VideoPlayer>();
    // One picture a second: red for the first second, blue for the next, then the loop begins
    // again.
    player->frameRate = 1;
  }
  void writeFrame(const std::string& rel, uint8_t r, uint8_t g, uint8_t b) {
    lb::ImageRGBA img;
    img.width = 8;
    img.height = 8;
    for (int i = 0; i < 64; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, 255});
    // Goes through the game's own encoder, so the files are real PNGs of 8 by 8 opaque pixels.
    const auto png = lb::encodePng(img);
    fs::create_directories((res.path / rel).parent_path());
    std::ofstream(res.path / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // The colour at the middle of the picture after `seconds` of play.
  std::vector<int> centreAfter(float seconds) {
    // The world runs 30 frames a second, so 1.5 s are 45 frames; adding 0.5 rounds instead of
    // cutting off. The clip is not restarted, so the times of successive calls add up.
    for (int i = 0; i < static_cast<int>(seconds * 30 + 0.5f); ++i) world->runFrame();
    lb::SoftwareRenderer r;
    // The renderer's own messages are dropped; the tests read the world's log instead.
    r.setErrorReporter([](const std::string&) {});
    lb::renderWorld(*world, r);
    const auto& f = r.frame();
    // Row times width plus column, times 4 bytes a pixel. At 72 by 128 that is (64 × 72 + 36) × 4
    // = 18576.
    const uint8_t* p =
        &f.pixels[(static_cast<std::size_t>(f.height / 2) * f.width + f.width / 2) * 4];
    return {p[0], p[1], p[2]};
  }
  TempDir res;
  std::unique_ptr<lb::World> world;
  lb::VideoPlayer* player = nullptr;
};

TEST_F(VideoDraw, ShowsTheFrameForThePlayTimeAndLoops) {
  struct Case {
    bool loop;
    float at;
    std::vector<int> rgb;
  };
  // 2.5 s is half a second into the second round when looping, so red again. Without the loop the
  // last picture, blue, stays.
  for (const Case& c : {Case{true, 0.5f, {255, 0, 0}}, Case{true, 1.5f, {0, 0, 255}},
                        Case{true, 2.5f, {255, 0, 0}}, Case{false, 2.5f, {0, 0, 255}}}) {
    SCOPED_TRACE(std::to_string(c.at) + (c.loop ? " loop" : " once"));
    player->clip = "two";
    player->loop = c.loop;
    // One player serves the four cases, so it is switched off and on to bring its time back to
    // zero.
    player->setEnabled(false);
    player->setEnabled(true);  // plays from the start
    EXPECT_EQ(centreAfter(c.at), c.rgb);
  }
}

// A frame that cannot be used is said once, and the replay holds what it showed before it (or
// the still picture when the first frame is the bad one); nothing else is lost.
TEST_F(VideoDraw, BadFramesAreReportedOnceAndHoldThePictureBefore) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string error;
    std::vector<int> rgb;
  };
  // Replaces the file's content with text, so the frame exists but cannot be decoded.
  const auto garbage = [this](const char* rel) {
    std::ofstream(res.path / rel, std::ios::binary) << "not a picture at all";
  };
  const std::vector<Case> cases = {
      {"an unreadable later frame",
       [&] { garbage("video/two/0001.png"); },
       "video two: frame 0001.png is not a readable picture",
       {255, 0, 0}},
      {"a later frame of another size",
       [&] {
         lb::ImageRGBA small;
         small.width = small.height = 4;
         // 4 × 4 pixels of 4 bytes are 64 bytes: an opaque white picture that is valid but of the
         // wrong size.
         small.pixels.assign(64, 255);
         const auto png = lb::encodePng(small);
         std::ofstream(res.path / "video/two/0001.png", std::ios::binary)
             .write(reinterpret_cast<const char*>(png.data()),
                    static_cast<std::streamsize>(png.size()));
       },
       "video two: frame 0001.png is 4x4, not the clip's 8x8",
       {255, 0, 0}},
      {"an unreadable first frame",
       [&] { garbage("video/two/0000.png"); },
       "video two: frame 0000.png is not a readable picture",
       {0, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores both frames first, since the case before has spoiled one of them. The spoiling must
    // be done before the player is switched on.
    writeFrame("video/two/0000.png", 255, 0, 0);
    writeFrame("video/two/0001.png", 0, 0, 255);
    c.spoil();
    std::vector<std::string> errors;
    world->setLogEcho([&](const std::string& line) { errors.push_back(line); });
    player->clip = "two";
    player->fallbackSprite = "still";
    player->setEnabled(false);
    player->setEnabled(true);
    // At 1.5 s the second picture is due. With a bad later frame the red one is held; with a bad
    // first frame the still picture stays, though the second file is good.
    EXPECT_EQ(centreAfter(1.5f), c.rgb);
    EXPECT_EQ(centreAfter(1.0f), c.rgb);  // round the loop again
    // The bad frame came due in many drawn frames and in more than one round, yet is reported a
    // single time.
    ASSERT_EQ(errors.size(), 1u);
    // rfind at position 0 tests that the line starts with the text; what follows it is left open.
    EXPECT_EQ(errors[0].rfind("error: " + c.error, 0), 0u) << errors[0];
  }
}

TEST_F(VideoDraw, MissingClipShowsItsStillPictureOrNothing) {
  player->clip = "none";
  player->fallbackSprite = "still";
  EXPECT_EQ(centreAfter(0.2f), (std::vector<int>{0, 255, 0}));
  // With neither a clip nor a still picture, the centre stays black.
  player->fallbackSprite.clear();
  EXPECT_EQ(centreAfter(0.2f), (std::vector<int>{0, 0, 0}));
  // This path would lead back to the real clip, so black shows that the name itself was refused
  // and not just that nothing was found.
  player->clip = "../video/two";  // a clip name may not leave the video folder
  EXPECT_EQ(centreAfter(0.2f), (std::vector<int>{0, 0, 0}));
}

// --- the recorder ---

TEST(Recorder, WritesEveryNthFrameAtTheSizeAndReplacesAnOldRecording) {
  TempDir dir;
  const fs::path script = dir.path / "clip.txt";
  // load runs no frame of its own, so the script makes 2 + 10 = 12 frames.
  std::ofstream(script) << "frames 2\nload UIFreakRoom\nframes 10\n";
  const fs::path out = dir.path / "out";
  fs::create_directories(out);
  // Stands for a leftover of a longer recording. If it stayed, a player would take it for part of
  // the new clip, while files that are not frames must be kept.
  std::ofstream(out / "0009.png") << "old";
  std::ofstream(out / "notes.txt") << "keep";

  std::ostringstream errors;
  lb::RecordOptions o;
  o.script = script;
  o.outDir = out;
  o.every = 3;
  // Skipping comes before counting in threes: run indexes 1, 4, 7 and 10 are kept.
  o.skip = 1;
  o.width = 36;
  o.height = 64;
  o.errors = &errors;
  int written = 0;
  ASSERT_EQ(lb::recordScript(o, &written), 0) << errors.str();
  // 12 frames run, the first skipped: frames 2, 5, 8 and 11 are kept.
  EXPECT_EQ(written, 4);
  for (int i = 0; i < 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", i);
    std::ifstream in(out / name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string err;
    // Decoding the files shows they are whole pictures of the requested size and not merely
    // present.
    const auto img = lb::decodeImage(bytes, &err);
    ASSERT_TRUE(img) << name << ": " << err;
    EXPECT_EQ(img->width, 36);
    EXPECT_EQ(img->height, 64);
  }
  EXPECT_FALSE(fs::exists(out / "0004.png"));
  EXPECT_FALSE(fs::exists(out / "0009.png"));
  EXPECT_TRUE(fs::exists(out / "notes.txt"));

  // A script that cannot be read leaves the recording as it is.
  std::ofstream(script) << "frames\n";
  // "frames" without a count is a script error. The recorder has to find it before it clears the
  // folder, and name the file and line.
  EXPECT_EQ(lb::recordScript(o, &written), 2);
  EXPECT_TRUE(fs::exists(out / "0003.png"));
  EXPECT_NE(errors.str().find("clip.txt:1"), std::string::npos) << errors.str();
}

// What the player shows at each frame of a recording is exactly the frame the game drew then,
// played in order, after a jump ahead and after going back; and the recording keeps only the
// pixels that changed.
TEST(Recorder, ARecordedClipPlaysBackItsFramesExactly) {
  TempDir dir;
  const fs::path script = dir.path / "clip.txt";
  // 24 frames with every second one kept give 12, taken at run indexes 0, 2 and so on up to 22.
  std::ofstream(script) << "load UIFreakRoom\nframes 24\n";
  lb::RecordOptions o;
  o.script = script;
  // Recorded into a folder under "video" so that a world with dir.path as its resources finds it
  // as the clip "freak".
  o.outDir = dir.path / "video" / "freak";
  o.every = 2;
  o.width = 45;
  o.height = 60;
  std::ostringstream errors;
  o.errors = &errors;
  int written = 0;
  ASSERT_EQ(lb::recordScript(o, &written), 0) << errors.str();
  ASSERT_EQ(written, 12);

  // The same frames, drawn whole (the scene alone, as a recording draws it).
  std::vector<lb::ImageRGBA> drawn;
  lb::SoftwareRenderer renderer;
  lb::ScriptOptions run;
  int64_t ran = 0;
  run.afterFrame = [&](lb::World& world) {
    // Must pick the same frames as the recorder with every = 2 and no skip, or the comparison is
    // shifted.
    if (ran++ % 2 != 0) return;
    lb::renderWorld(world, renderer, lb::DrawScope::SceneOnly);
    // The same scaling and opaque step as for a recording, so that the pixels can be compared for
    // equality without a tolerance.
    lb::ImageRGBA frame = lb::scaleImage(renderer.frame(), o.width, o.height);
    drawn.push_back(lb::opaqueFrame(frame));
  };
  ASSERT_EQ(lb::runScriptFile(script, run), 0);
  ASSERT_EQ(drawn.size(), 12u);
  int moving = 0;
  // Counts the frames that differ from the one before. A still scene would pass the comparisons
  // without proving anything.
  for (std::size_t i = 1; i < drawn.size(); ++i) moving += drawn[i].pixels != drawn[i - 1].pixels;
  ASSERT_GT(moving, 3) << "the scene must move for the clip to show anything";

  std::ifstream in(o.outDir / "0005.png", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::string why;
  const auto stored = lb::decodeImage(bytes, &why);
  ASSERT_TRUE(stored) << why;
  std::size_t clear = 0;
  // Starts at the first alpha byte and steps from pixel to pixel. An alpha of 0 marks a pixel that
  // has not changed since the frame before.
  for (std::size_t i = 3; i < stored->pixels.size(); i += 4) clear += stored->pixels[i] == 0;
  // 45 × 60 is 2700 pixels, so more than 1350 of them must be clear.
  EXPECT_GT(clear, stored->pixels.size() / 4 / 2) << "most of a dancing room stands still";

  // Drawn with a palette shared by the clip, it plays back those frames as exactly.
  o.outDir = dir.path / "video" / "freak16";
  // The other options stay as they were, so the second recording takes the same frames of the same
  // script.
  o.colours = 16;
  ASSERT_EQ(lb::recordScript(o, &written), 0) << errors.str();
  std::vector<lb::ImageRGBA> drawn16 = drawn;
  // The reduction is applied to all the whole frames at once, since the palette is shared by the
  // clip and not chosen frame by frame.
  lb::shareColours(drawn16, 16);

  lb::WorldSettings s;
  s.resourceDir = dir.path;
  s.artDir = dir.path / "art";
  lb::World world(s);
  auto* player = world.createObject("Player")->add<lb::VideoPlayer>();
  for (const auto& [clip, frames] : {std::pair{"freak", &drawn}, std::pair{"freak16", &drawn16}}) {
    player->clip = clip;
    // Plays in order, jumps ahead, asks for the same frame twice, goes back, and ends past the
    // last frame. A stored frame holds just its changes, so a jump cannot be drawn from that one
    // file alone.
    for (int i : {0, 1, 2, 3, 7, 8, 11, 11, 2, 3, 0, 30}) {
      SCOPED_TRACE(std::string(clip) + " frame " + std::to_string(i));
      const lb::Texture* t = player->frameAt(i);
      ASSERT_NE(t, nullptr);
      // Asking for frame 30 gives the last one, 11.
      const lb::ImageRGBA& want = (*frames)[static_cast<std::size_t>(std::min(i, 11))];
      EXPECT_EQ(t->image.width, want.width);
      EXPECT_EQ(t->image.height, want.height);
      EXPECT_TRUE(t->image.pixels == want.pixels);
    }
  }
}

// A replay is the ending as it was played: the recorded frames are the scene drawn without the
// ending's buttons, its tips, its HUD and its caption, while the game itself drew them in those
// frames.
TEST(Recorder, AClipHoldsTheSceneWithoutTheButtonsTipsAndHud) {
  const struct {
    const char* name;
    const char* script;
    std::vector<std::string> overScene;  // what the game draws over the scene in those frames
  } cases[] = {
      {"the crown's menu button and caption",
       "display 1080 1920\nframes 2\ndestroy /Canvas/UIStart\nload UIWC\nframes 80\n",
       {"/Canvas/UIWC/button_en", "/Canvas/UIWC/Caption_en"}},
      // A caption is laid over the scene in the player's language by the replay itself.
      {"the crown's caption and button, in Chinese",
       "display 1080 1920\nlanguage zh\nframes 2\ndestroy /Canvas/UIStart\nload UIWC\nframes "
       "80\n",
       {"/Canvas/UIWC/button", "/Canvas/UIWC/Caption"}},
      {"the freak room's caption",
       "display 1080 1920\nframes 2\ndestroy /Canvas/UIStart\nload UIFreakRoom\nframes 80\n",
       {"/Canvas/UIFreakRoom/Caption"}},
      {"the wizard level's hearts, gauge and tip",
       "display 1080 1920\nframes 2\nset static UIStart.isCanPlay true\nset static "
       "UIStart.isStartPlay true\ndestroy /Canvas/UIStart\nload UIFight_Wizard\nframes 80\n",
       {"/Canvas/UIFight_Wizard/LeftUp", "/Canvas/UIFight_Wizard/Gauge",
        "/Canvas/UIFight_Wizard/ControlText_en", "/Canvas/UIFight_Wizard/Tips"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path script = dir.path / "clip.txt";
    std::ofstream(script) << c.script;
    lb::RecordOptions o;
    o.script = script;
    o.outDir = dir.path / "video" / "clip";
    // Every script here runs 82 frames. With 3 skipped, run indexes 3, 23, 43 and 63 are kept,
    // four pictures in all.
    o.every = 20;
    o.skip = 3;  // the menu the game boots into is gone
    // A twelfth of the 1080 by 1920 display, so the proportions stay the same.
    o.width = 90;
    o.height = 160;
    std::ostringstream errors;
    o.errors = &errors;
    int written = 0;
    ASSERT_EQ(lb::recordScript(o, &written), 0) << errors.str();
    ASSERT_GT(written, 3);

    // The same frames drawn by hand with what lies over the scene switched off, and as the game
    // showed them.
    std::vector<lb::ImageRGBA> scene, shown;
    lb::SoftwareRenderer renderer;
    lb::ScriptOptions run;
    int64_t ran = 0;
    int overlaysShown = 0;
    run.afterFrame = [&](lb::World& world) {
      // Counts from the first frame that is not skipped; a negative index is one the recorder
      // leaves out.
      const int64_t index = ran++ - o.skip;
      if (index < 0 || index % o.every != 0) return;
      lb::renderWorld(world, renderer);
      lb::ImageRGBA all = lb::scaleImage(renderer.frame(), o.width, o.height);
      // The full picture, overlays included, is drawn first, before any of them is switched off.
      shown.push_back(lb::opaqueFrame(all));
      std::vector<lb::Object*> off;
      // An overlay may not exist yet or may still be hidden. Just the active ones are noted, so
      // that switching them back does not reveal one the game had hidden.
      for (const std::string& path : c.overScene)
        if (lb::Object* x = world.find(path); x && x->activeSelf()) {
          x->setActive(false);
          off.push_back(x);
        }
      // Adds one for a frame that had at least one overlay showing, however many there were.
      overlaysShown += !off.empty();
      lb::renderWorld(world, renderer);
      // Put back before the next frame runs, so the game goes on as it did while it was recorded.
      for (lb::Object* x : off) x->setActive(true);
      lb::ImageRGBA bare = lb::scaleImage(renderer.frame(), o.width, o.height);
      scene.push_back(lb::opaqueFrame(bare));
    };
    ASSERT_EQ(lb::runScriptFile(script, run), 0);
    ASSERT_EQ(scene.size(), static_cast<std::size_t>(written));
    EXPECT_GT(overlaysShown, 0) << "nothing was drawn over the scene to leave out";

    lb::WorldSettings s;
    s.resourceDir = dir.path;
    s.artDir = dir.path / "art";
    lb::World world(s);
    auto* player = world.createObject("Player")->add<lb::VideoPlayer>();
    player->clip = "clip";
    int differs = 0;
    for (int i = 0; i < written; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const lb::Texture* t = player->frameAt(i);
      ASSERT_NE(t, nullptr);
      // The recorded picture must equal the one drawn without overlays, pixel for pixel.
      EXPECT_TRUE(t->image.pixels == scene[static_cast<std::size_t>(i)].pixels);
      differs += t->image.pixels != shown[static_cast<std::size_t>(i)].pixels;
    }
    // Guards against a check that proves nothing: if the overlays left no mark on any picture, the
    // equality above would hold even for a recorder that kept them.
    EXPECT_GT(differs, 0) << "the game drew nothing more than the scene";
  }
}

TEST(Recorder, SharedColoursHoldForTheWholeClip) {
  // Builds a picture one pixel high with a pixel for each colour given, all opaque.
  const auto flat = [](std::vector<std::array<uint8_t, 3>> colours) {
    lb::ImageRGBA f;
    f.width = static_cast<int>(colours.size());
    f.height = 1;
    for (const auto& c : colours) f.pixels.insert(f.pixels.end(), {c[0], c[1], c[2], 255});
    return f;
  };
  // Two frames of a dark outline on a sky that shifts a little, and a small yellow star that
  // only the first frame has.
  std::vector<lb::ImageRGBA> frames = {
      flat({{20, 10, 10}, {130, 200, 230}, {131, 201, 229}, {130, 200, 230}, {250, 210, 40}}),
      flat({{21, 10, 11}, {129, 199, 231}, {130, 200, 230}, {20, 10, 10}, {130, 200, 230}})};
  // shareColours() changes the frames in place, so the originals are copied first.
  const std::vector<lb::ImageRGBA> drawn = frames;
  // Three colours for three groups: the outline, the sky and the star. The star is a single pixel
  // and must still get a colour of its own.
  lb::shareColours(frames, 3);
  std::set<std::array<uint8_t, 3>> used;
  for (std::size_t f = 0; f < frames.size(); ++f)
    for (std::size_t i = 0; i < frames[f].pixels.size(); i += 4) {
      used.insert({frames[f].pixels[i], frames[f].pixels[i + 1], frames[f].pixels[i + 2]});
      // Merging the small sky shifts costs a step or two per channel. Giving the star the sky's
      // colour would move its blue from 40 to about 230, far beyond the limit of 8.
      for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(frames[f].pixels[i + k] - drawn[f].pixels[i + k]), 8)
            << "frame " << f << " pixel " << i / 4;
    }
  EXPECT_EQ(used.size(), 3u);
  // The sky is one colour in both frames, so the second frame's sky is unchanged.
  EXPECT_EQ(frames[1].pixels[4 * 2 + 2], frames[0].pixels[4 * 1 + 2]);
}

TEST(Recorder, CommandLineRefusesBadOptions) {
  std::ostringstream errors;
  // In order: no output folder, an interval of zero, a size without a height, a width of zero, a
  // negative skip, a colour count too small and one too large, and an unknown option.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"a.txt"},
                                               {"a.txt", "out", "--every", "0"},
                                               {"a.txt", "out", "--size", "180"},
                                               {"a.txt", "out", "--size", "0x10"},
                                               {"a.txt", "out", "--skip", "-1"},
                                               {"a.txt", "out", "--colours", "1"},
                                               {"a.txt", "out", "--colours", "300"},
                                               {"a.txt", "out", "--fast"}}) {
    EXPECT_EQ(lb::recordCommand(args, errors), 2) << args.back();
  }
}

TEST(Recorder, ScaleAveragesAreas) {
  lb::ImageRGBA img;
  img.width = 2;
  img.height = 1;
  img.pixels = {0, 0, 0, 255, 200, 100, 50, 255};
  // Two pixels become one, each channel the mean: (0 + 200) / 2 = 100, then 50 and 25, with alpha
  // still 255.
  const lb::ImageRGBA half = lb::scaleImage(img, 1, 1);
  EXPECT_EQ(half.pixels, (std::vector<uint8_t>{100, 50, 25, 255}));
}

}  // namespace
