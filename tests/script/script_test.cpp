// The script runner end to end: exit status, every command and condition, the store across
// restart and crash, dumps, and determinism.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/app_lib/script_runner.h"
#include "engine/core/reflect.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"

namespace {

using lb::test::eventsOf;
using lb::test::parseTrace;
using lb::test::readText;
using lb::test::TempDir;

// A small world of our own behind the real start-up: the first scene's Loading hands over to a
// main scene with a lamp (animated), a button that plays a sound, and one object of every kind.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    res.write("scenes/Boot.json", R"({ "index": 0, "root": { "children": [
      { "name": "Loading", "components": [ { "type": "Loading" } ] } ] } })");
    res.write("scenes/SampleScene.json", R"({ "index": 1, "root": { "children": [
      { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
        { "name": "Lamp", "components": [ { "type": "Image", "color": "#ffcc00" },
                                          { "type": "Animator", "controller": "lamp" } ] },
        { "name": "Sound", "components": [ { "type": "AudioSource", "clip": "click" } ] },
        { "name": "Btn", "rect": { "size": [200, 100] }, "components": [ { "type": "Image" },
          { "type": "Button", "target": "Canvas/Sound", "component": "AudioSource", "op": "Play" } ] },
        { "name": "Everything", "rect": { "pos": [300, 500] }, "components": [
          { "type": "Image", "raycastTarget": false }, { "type": "Text", "text": "hi" },
          { "type": "Button", "interactable": false }, { "type": "Animator", "controller": "lamp" },
          { "type": "VideoPlayer", "clip": "none" }, { "type": "Rigidbody", "useGravity": false },
          { "type": "BoxCollider" } ] } ] } ] } })");
    res.write("panels/Note.json", R"({ "root": { "rect": { "anchors": "stretch" },
      "children": [ { "name": "Hidden", "active": false } ] } })");
    res.write("anim/lamp.controller.json", R"({ "default": "Off",
      "states": [ {"name": "Off", "clip": "lamp_off"}, {"name": "On"} ],
      "transitions": [ {"from": "Off", "to": "On", "exitTime": 1.0} ] })");
    res.write("anim/lamp_off.clip.json", R"({ "length": 1.0, "loop": false })");
  }
  // Runs in process; the trace as events, the status in `status`.
  std::vector<lb::Json> run(const std::string& script, int* status, std::string* errors = nullptr) {
    const auto file = work.write("script.txt", script);
    std::ostringstream trace, err;
    lb::ScriptOptions options;
    options.resourceDir = res.path;
    options.trace = &trace;
    options.errors = &err;
    *status = lb::runScriptFile(file, options);
    if (errors) *errors = err.str();
    return parseTrace(trace.str());
  }
  TempDir res, work;
};

TEST_F(ScriptTest, EveryCommandAndCondition) {
  const std::string noNote =
      "LoadUI(\\\"Nope\\\") failed: no template named 'Nope' in " + res.path.string();
  const std::string shot = (work.path / "shot.png").string();
  const std::string script = R"(# setup
seed 7
display 1200 1920
language zh
clock 2026-03-01T08:30:00
pref int HeartNum 7
pref float Life 1.5
pref string Name "two words"
pref delete Life
expect pref HeartNum == 7
expect pref Name == "two words"
expect nopref Life
frames 2
expect active /Canvas/Lamp
expect state /Canvas/Lamp Off
until state /Canvas/Lamp On max 2s
expect field /Canvas/Lamp Image.fillAmount == 1
set /Canvas/Lamp Image.fillAmount 0.25
expect field /Canvas/Lamp Image.fillAmount < 0.5
set static UIStart.skeleton 3
expect field static UIStart.skeleton == 3
load Note
expect panel Note
expect inactive /Canvas/Note/Hidden
destroy /Canvas/Note
expect panel Note
frames 1
expect gone Note
load Nope
expect log ")" + noNote + R"("
click /Canvas/Btn
tap
frames 2
press
frames 1
release
frames 1
hold 3
back
wait 0.5s
call /Canvas/Sound AudioSource Stop
message Sound Play
frames 1
advance-clock 1m30s
dump /Canvas/Everything
dump /Canvas/Lamp Image.fillAmount Animator.controller
dump static UIStart.skeleton
screenshot )" + shot + R"(
pref clear
expect nopref HeartNum
)";
  int status = -1;
  std::string errors;
  const auto events = run(script, &status, &errors);
  EXPECT_EQ(status, 0) << errors;
  const auto sizes = eventsOf(events, "render-size");
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0]["w"], 801);
  EXPECT_EQ(eventsOf(events, "expect").size(), 14u);
  for (const auto& e : eventsOf(events, "expect")) EXPECT_EQ(e["ok"], true) << e.dump();
  // click, tap, press+release and hold each play the sound once; the host message once more.
  int plays = 0, stops = 0;
  for (const auto& e : eventsOf(events, "sound")) {
    plays += e["op"] == "play";
    stops += e["op"] == "stop";
  }
  EXPECT_EQ(plays, 5);
  EXPECT_EQ(stops, 1);
  ASSERT_EQ(eventsOf(events, "message").size(), 1u);
  EXPECT_EQ(eventsOf(events, "message")[0]["operation"], "Play");
  const auto panels = eventsOf(events, "panel");
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[1]["op"], "destroy");

  const auto dumps = eventsOf(events, "dump");
  ASSERT_EQ(dumps.size(), 3u);
  const lb::Json& d = dumps[0];
  EXPECT_EQ(d["path"], "/Canvas/Everything");
  for (const char* key : {"active", "activeSelf", "pos", "rot", "scale", "image", "text", "button",
                          "animator", "video", "body", "collider"})
    EXPECT_TRUE(d.contains(key)) << key;
  EXPECT_EQ(d["pos"], lb::Json::array({300.0, 500.0, 0.0}));
  EXPECT_EQ(d["text"], "hi");
  EXPECT_EQ(d["button"]["interactable"], false);
  EXPECT_EQ(d["animator"]["state"], "On");
  EXPECT_EQ(d["image"]["color"].size(), 4u);
  EXPECT_TRUE(d["animator"].contains("time") && d["animator"].contains("speed"));
  EXPECT_EQ(d["body"]["gravity"], false);
  EXPECT_EQ(d["collider"]["enabled"], true);
  EXPECT_EQ(dumps[1]["Image.fillAmount"], 0.25);
  EXPECT_EQ(dumps[1]["Animator.controller"], "lamp");
  EXPECT_EQ(dumps[2]["UIStart.skeleton"], 3);
  EXPECT_EQ(readText(shot).substr(1, 3), "PNG");
  ASSERT_FALSE(eventsOf(events, "pref").empty());
  EXPECT_EQ(eventsOf(events, "pref").back()["op"], "clear");
}

TEST_F(ScriptTest, SetupAfterAPrefStillCounts) {
  int status = -1;
  const auto events = run("pref int A 1\ndisplay 1200 1920\nseed 3\nframes 2\n", &status);
  EXPECT_EQ(status, 0);
  const auto sizes = eventsOf(events, "render-size");
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0]["w"], 801);
}

TEST_F(ScriptTest, RestartKeepsTheStoreAndCrashKeepsOnlyWhatWasCommitted) {
  int status = -1;
  std::string errors;
  run(R"(pref int Before 1
frames 3
pref int Pending 2
crash
expect pref Before == 1
expect nopref Pending
frames 3
pref int Kept 3
restart
expect pref Kept == 3
expect pref Before == 1
)",
      &status, &errors);
  EXPECT_EQ(status, 0) << errors;
}

TEST_F(ScriptTest, FailedExpectAndTimedOutUntilExitOne) {
  struct Case {
    const char* script;
    int line;
  };
  const Case cases[] = {
      {"frames 1\nexpect panel Never\nframes 1\n", 2},
      {"frames 1\n\nuntil panel Never max 5\n", 3},
      {"frames 1\nclick /Canvas/Nothing\n", 2},
      {"frames 1\nset /Canvas/Lamp Image.nofield 1\n", 2},
  };
  for (const auto& c : cases) {
    int status = -1;
    const auto events = run(c.script, &status);
    EXPECT_EQ(status, 1) << c.script;
    ASSERT_FALSE(events.empty()) << c.script;
    const lb::Json& last = events.back();
    EXPECT_EQ(last["ev"], "expect") << c.script;
    EXPECT_EQ(last["ok"], false) << c.script;
    EXPECT_EQ(last["line"], c.line) << c.script;
  }
  int status = -1;
  const auto events = run("frames 1\nuntil panel Never max 5\n", &status);
  EXPECT_EQ(events.back()["frame"], 6);  // five more frames ran before it gave up
}

int runBinary(const std::string& args, std::string* out = nullptr) {
  const std::string cmd = std::string(LOOKBACK_EXE) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(ScriptTest, BinaryExitStatusAndAScriptThatCannotBeRead) {
  const auto ok = work.write("ok.txt", "frames 2\nexpect panel UIStart\n");
  const auto bad = work.write("bad.txt", "frames 2\nexpect panel UIStart\nfrobnicate 3\n");
  const auto trace = work.path / "trace.jsonl";
  std::string out;
  EXPECT_EQ(runBinary("script " + ok.string() + " --trace " + trace.string(), &out), 0) << out;
  EXPECT_NE(readText(trace).find("\"ev\":\"boot\""), std::string::npos);
  EXPECT_EQ(runBinary("script " + bad.string() + " --trace " + trace.string(), &out), 2);
  EXPECT_NE(out.find("bad.txt:3"), std::string::npos) << out;
  EXPECT_EQ(readText(trace), "");  // nothing ran: not even a boot
  EXPECT_EQ(runBinary("script " + (work.path / "missing.txt").string(), &out), 2);
  EXPECT_NE(out.find("missing.txt"), std::string::npos) << out;
  EXPECT_EQ(runBinary("--version", &out), 0);
  EXPECT_EQ(runBinary("--help", &out), 0);
  EXPECT_NE(out.find("script FILE"), std::string::npos);
}

TEST_F(ScriptTest, TheSameScriptTwiceGivesTheSameTraceByteForByte) {
  const auto script = work.write("run.txt", R"(seed 42
clock 2026-05-05T23:59:30
frames 60
tap
frames 30
hold 1s
wait 3s
back
frames 30
restart
frames 30
)");
  std::string first, second, out;
  for (std::string* into : {&first, &second}) {
    const auto trace = work.path / "t.jsonl";
    ASSERT_EQ(runBinary("script " + script.string() + " --trace " + trace.string(), &out), 0)
        << out;
    *into = readText(trace);
  }
  EXPECT_GT(first.size(), 100u);
  EXPECT_EQ(first, second);
}

}  // namespace
