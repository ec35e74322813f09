// Start-up: the design-resolution fitting, the host bridge's log lines and calls, the run's
// static flags, and what the first frames of a run write.

#include <gtest/gtest.h>

#include "engine/core/statics.h"
#include "engine/core/world.h"
#include "engine/host/host.h"
#include "game/host/send_to_android.h"
#include "game/startup/game.h"
#include "game/startup/loading.h"
#include "tests/support/script_run.h"
#include "tests/support/trace.h"

namespace {

using lb::test::TraceLog;

// Stands in for the platform side: instead of acting on a call it keeps the method name and
// arguments in arrival order, so a test can compare exactly what was sent and count the calls.
class RecordingHost : public lb::HostActivity {
 public:
  void call(const std::string& method, const std::vector<lb::HostArg>& args) override {
    calls.emplace_back(method, args);
  }
  std::vector<std::pair<std::string, std::vector<lb::HostArg>>> calls;
};

// Builds a world for one display size, with its trace going to the caller's log. The world is
// handed a plain pointer to that log, so the tests declare the log before the world; locals are
// destroyed in reverse order, and the log outlives the world.
std::unique_ptr<lb::World> worldFor(int w, int h, TraceLog* trace) {
  lookback::registerGameClasses();
  lb::WorldSettings s;
  s.displayWidth = w;
  s.displayHeight = h;
  auto world = std::make_unique<lb::World>(s);
  world->setTraceSink(trace);
  return world;
}

TEST(Fitting, RenderSizeForEachDisplay) {
  struct Case {
    int w, h;
    int wantW, wantH;  // 0: no render size is requested
  };
  // The expected sizes keep the display's shape, with one added to the width. For 1080x1920 the
  // fitted width is 1280 * 1080 / 1920 = 720, so 721 is wanted. The taller 1080x2340 keeps the
  // design width and grows the height: 720 * 2340 / 1080 = 1560. The wider 1536x2048 keeps the
  // height and grows the width: 1280 * 1536 / 2048 = 960, so 961. For 720x1280 and 800x1280 the
  // fitted size would equal the display itself, and no request is wanted.
  const Case cases[] = {
      {1080, 1920, 721, 1280}, {1080, 2340, 721, 1560}, {1080, 2400, 721, 1600},
      {1440, 2560, 721, 1280}, {1200, 1920, 801, 1280}, {1536, 2048, 961, 1280},
      {720, 1280, 0, 0},       {800, 1280, 0, 0},
  };
  for (const auto& c : cases) {
    TraceLog trace;
    // Each display gets a new world and a new Loading, because a repeated call on the same Loading
    // gives another width, as the next test shows.
    auto world = worldFor(c.w, c.h, &trace);
    Loading* loading = world->createObject("Loading")->add<Loading>();
    loading->setDesignContentScale(720, 1280);
    const auto sizes = trace.of("render-size");
    const std::string display = std::to_string(c.w) + "x" + std::to_string(c.h);
    // With no request, both the stored width and the world's render width must still be 0.
    if (c.wantW == 0) {
      EXPECT_TRUE(sizes.empty()) << display;
      EXPECT_EQ(loading->scaleWidth, 0) << display;
      EXPECT_EQ(world->renderWidth(), 0) << display;
      continue;
    }
    // Exactly one request must exist before its fields are read; a failure here ends the whole
    // test, not just this display.
    ASSERT_EQ(sizes.size(), 1u) << display;
    EXPECT_EQ(sizes[0]["w"], c.wantW) << display;
    EXPECT_EQ(sizes[0]["h"], c.wantH) << display;
    EXPECT_EQ(world->renderWidth(), c.wantW) << display;
    EXPECT_EQ(world->renderHeight(), c.wantH) << display;
  }
}

// The extra pixel of width alternates between calls on one Loading: 721, then 720, then 721 again.
// The second call must still send a request although the display has not changed.
TEST(Fitting, ASecondCallFlipsTheWidthBackAndAskesAgain) {
  TraceLog trace;
  auto world = worldFor(1080, 1920, &trace);
  Loading* loading = world->createObject("Loading")->add<Loading>();
  loading->setDesignContentScale(720, 1280);
  loading->setDesignContentScale(720, 1280);
  const auto sizes = trace.of("render-size");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1]["w"], 720);
  EXPECT_EQ(sizes[1]["h"], 1280);
  loading->setDesignContentScale(720, 1280);
  EXPECT_EQ(loading->scaleWidth, 721);
}

TEST(Fitting, AHeightWithoutAWidthDoesNothing) {
  TraceLog trace;
  auto world = worldFor(1080, 1920, &trace);
  Loading* loading = world->createObject("Loading")->add<Loading>();
  // Sets up the half-filled state: a height is stored while the width is still 0. The call must
  // then neither request a size nor overwrite either value.
  loading->scaleHeight = 1280;
  loading->setDesignContentScale(720, 1280);
  EXPECT_TRUE(trace.of("render-size").empty());
  EXPECT_EQ(loading->scaleWidth, 0);
  EXPECT_EQ(loading->scaleHeight, 1280);
}

TEST(HostBridge, LogLinesAndHostCalls) {
  TraceLog trace;
  auto world = worldFor(1080, 1920, &trace);
  RecordingHost host;
  world->setHost(&host);
  // The instance is shared by the whole process, so it is reset before use to keep the test
  // independent of what ran earlier.
  SendToAndroid::resetInstance();
  SendToAndroid& s = SendToAndroid::Instance();
  EXPECT_EQ(&s, &SendToAndroid::Instance());
  s.SendToAndroidWithItemInfo(s.ExitBtn);
  // The log line runs both numbers together, so 3 and 12 read as 312, while the host receives them
  // as two separate arguments.
  s.SendToAndroidWithStatisticInfo(3, 12);
  s.SendToAndroidWithStringInfo("http://example.invalid/list");
  const auto logs = trace.of("log");
  ASSERT_EQ(logs.size(), 2u);  // the text operation writes none
  EXPECT_EQ(logs[0]["text"], "Call Android : 25");
  EXPECT_EQ(logs[1]["text"], "Call Android : 312");
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].first, "VantorSendToAndroidWithItemInfo");
  EXPECT_EQ(host.calls[0].second, (std::vector<lb::HostArg>{int32_t{25}}));
  EXPECT_EQ(host.calls[1].first, "VantorSendToAndroidWithStatisticInfo");
  EXPECT_EQ(host.calls[1].second, (std::vector<lb::HostArg>{int32_t{3}, int32_t{12}}));
  EXPECT_EQ(host.calls[2].first, "VantorSendToAndroidWithStringInfo");
  EXPECT_EQ(host.calls[2].second,
            (std::vector<lb::HostArg>{std::string("http://example.invalid/list")}));
  // Item codes as the game names them.
  const std::pair<int, int> codes[] = {
      {s.MenuScene, 0},        {s.OptionScene, 1},          {s.ShopScene, 2},
      {s.MissionFailScene, 7}, {s.MissionCompleteScene, 8}, {s.PauseBtn, 12},
      {s.ExitBtn, 25},         {s.SettingScene, 42},        {s.RankBtn, 43}};
  for (const auto& [field, code] : codes) EXPECT_EQ(field, code);
  // Without a host the log line is still written and nothing else happens.
  world->setHost(nullptr);
  s.SendToAndroidWithItemInfo(s.RankBtn);
  // A text call writes no log line, so the last line in the trace is still the one for code 43.
  s.SendToAndroidWithStringInfo("x");
  EXPECT_EQ(trace.of("log").back()["text"], "Call Android : 43");
  EXPECT_EQ(host.calls.size(), 3u);
}

// One static field, its value at the start of a run and another value to set. The two must differ,
// or a reset that did nothing would pass. The names are bare pointers, so their text must outlive
// the Flag.
struct Flag {
  const char* cls;
  const char* field;
  lb::Json start;
  lb::Json changed;
};

std::vector<Flag> allFlags() {
  std::vector<Flag> flags = {
      {"TimerManager", "isCanWin", false, true},
      {"TimerManager", "isWin", false, true},
      {"TimerManager", "isBGAllMove", false, true},
      {"TimerManager", "isHadJudge", false, true},
      {"TimerManager", "fillAmount", 1.0, 0.25},
      {"TimerManager", "isHadJudgeGold", false, true},
      {"TimerManager", "isBGGoldMove", false, true},
      {"TimerManager", "isOnce", true, false},
      {"TimerManager", "stopGameCount", 0, 4},
      {"TimerManager", "isHadMeetingGoodWaiter", false, true},
      {"UIStart", "isCanPlay", false, true},
      {"UIStart", "isStartPlay", false, true},
      {"UIStart", "isNewGame", false, true},
      {"UIStart", "isHadBody", false, true},
      {"UIStart", "isHaveLoadRed", true, false},
      {"UIStart", "isHadDrink", false, true},
      {"UIStart", "skeleton", 0, 3},
      {"UIPalace", "isHadMeetPrincess", false, true},
      {"UIPalace", "isHadMeetMinister", false, true},
      {"UIPalace", "isHadMeetYellowWaiter", false, true},
  };
  // Static because the flags keep c_str() pointers into these strings. A local vector would be
  // gone when the function returns, leaving the pointers dangling.
  static const std::vector<std::string> stories = [] {
    std::vector<std::string> n;
    for (int i = 1; i <= 14; ++i) n.push_back("isCanStory" + std::to_string(i));
    return n;
  }();
  for (const auto& n : stories) flags.push_back({"TimerManager", n.c_str(), false, true});
  return flags;
}

TEST(StaticFlags, EachExistsWithItsStartValueAndResetRestoresIt) {
  lookback::registerGameClasses();
  // Statics outlive a single test, so the start values are checked only after a reset.
  lookback::resetGameStatics();
  auto& statics = lb::Statics::get();
  for (const auto& f : allFlags()) {
    ASSERT_TRUE(statics.has(f.cls, f.field)) << f.cls << "." << f.field;
    EXPECT_EQ(statics.read(f.cls, f.field), f.start) << f.cls << "." << f.field;
    std::string err;
    EXPECT_TRUE(statics.write(f.cls, f.field, f.changed, &err)) << err;
  }
  lookback::resetGameStatics();
  for (const auto& f : allFlags())
    EXPECT_EQ(statics.read(f.cls, f.field), f.start) << f.cls << "." << f.field;
}

// Plays a script against the source tree's resources and returns its trace events. A parse error
// is reported with EXPECT because the fatal ASSERT macros cannot be used in a function that
// returns a value. The exit status is handed over only when asked for.
std::vector<lb::Json> runScript(const std::string& text, int* status = nullptr) {
  lb::ScriptOptions options;
  options.resourceDir = LOOKBACK_SOURCE_DIR "/resources";
  const lb::test::ScriptRun r = lb::test::runScriptText(text, options);
  EXPECT_TRUE(r.parsed) << r.errors;
  if (status) *status = r.status;
  return r.events;
}

// The script changes every flag, dumps them all, restarts and dumps again. The first dump proves
// that the changes took effect, so the second can only match the start values if the restart
// restored them.
TEST(StaticFlags, RestartInAScriptRestoresEveryFlag) {
  std::string script = "frames 1\n";
  std::string dump = "dump static";
  for (const auto& f : allFlags()) {
    // Values are written as JSON text, giving lines such as "set static TimerManager.fillAmount
    // 0.25".
    script += std::string("set static ") + f.cls + "." + f.field + " " + f.changed.dump() + "\n";
    dump += std::string(" ") + f.cls + "." + f.field;
  }
  script += dump + "\nrestart\n" + dump + "\n";
  int status = -1;
  const auto events = runScript(script, &status);
  EXPECT_EQ(status, 0);
  std::vector<lb::Json> dumps;
  for (const auto& e : events)
    if (e["ev"] == "dump") dumps.push_back(e);
  ASSERT_EQ(dumps.size(), 2u);
  for (const auto& f : allFlags()) {
    const std::string key = std::string(f.cls) + "." + f.field;
    EXPECT_EQ(dumps[0][key], f.changed) << key;
    EXPECT_EQ(dumps[1][key], f.start) << key;
  }
}

TEST(FirstFrames, PromotionAddressThenFrameRateRenderSizeAndScene) {
  const auto events = runScript("display 1200 1920\npromo-server 127.0.0.1:9\nframes 3\n");
  // Collects only the four kinds of event of interest, in trace order. Other events may come
  // between them, but a missing, repeated or swapped one makes the final comparison fail.
  std::vector<std::string> order;
  for (const auto& e : events) {
    if (e["ev"] == "host" && e["method"] == "VantorSendToAndroidWithStringInfo") {
      EXPECT_EQ(e["args"], lb::Json::array({"http://127.0.0.1:9/uppic//Home/Index/index/sid/10"}));
      order.push_back("host");
    } else if (e["ev"] == "frame-rate") {
      EXPECT_EQ(e["fps"], 30);
      order.push_back("frame-rate");
    } else if (e["ev"] == "render-size") {
      // The same fitting as in the table above: 1280 * 1200 / 1920 = 800, plus one.
      EXPECT_EQ(e["w"], 801);
      EXPECT_EQ(e["h"], 1280);
      order.push_back("render-size");
    } else if (e["ev"] == "scene" && e["name"] == "SampleScene") {
      order.push_back("scene");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"host", "frame-rate", "render-size", "scene"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["ev"], "boot");
}

TEST(FirstFrames, WithoutAPromotionServerNothingIsSent) {
  const auto events = runScript("frames 3\n");
  // Seeing the scene load shows that start-up got that far, so the absence of the call is not
  // merely the result of an empty run.
  bool scene = false;
  for (const auto& e : events) {
    // Events of other kinds may have no method field, so a default is read instead of indexing.
    EXPECT_NE(e.value("method", ""), "VantorSendToAndroidWithStringInfo");
    scene = scene || (e["ev"] == "scene" && e["name"] == "SampleScene");
  }
  EXPECT_TRUE(scene);
}

}  // namespace
