// The script runner end to end: exit status, every command and condition, the store across
// restart and crash, dumps, and determinism.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_lib/script_parse.h"
#include "app/app_lib/script_runner.h"
#include "engine/core/reflect.h"
#include "engine/net/image_codec.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"

// POSIX leaves the declaration of environ to the program. peakKiB walks it to pass the test's own
// environment on to the child it starts.
extern char** environ;

namespace {

using lb::test::eventsOf;
using lb::test::parseTrace;
using lb::test::readText;
using lb::test::TempDir;

// A small world of our own behind the real start-up: the first scene's Loading hands over to a
// main scene with a lamp (animated), a button that plays a sound, and one object of every kind.
class ScriptTest : public ::testing::Test {
 protected:
  // The world is built from text so that each test knows exactly what it holds. The pointer
  // commands of a script take no position, and the first test counts on tap, press and hold
  // landing on Btn. Moving Btn, or laying another raycast target over it, would change the number
  // of sounds counted there.
  void SetUp() override {
    res.write("scenes/Boot.json", R"({ "index": 0, "root": { "children": [
      { "name": "Loading", "components": [ { "type": "Loading" } ] } ] } })");
    // Sound stands apart from Btn because it is reached in three ways: by the button's target
    // path, by `call` and by `message`. Everything carries one component for each key the dump
    // test looks up, so a component removed here makes that key go missing there.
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
    // Hidden starts inactive so that `expect inactive` has an object that exists but is not shown.
    res.write("panels/Note.json", R"({ "root": { "rect": { "anchors": "stretch" },
      "children": [ { "name": "Hidden", "active": false } ] } })");
    // Off gives way to On at exit time 1.0, the end of its clip. With the clip one second long, a
    // script sees Off after two frames and On well within `max 2s`.
    res.write("anim/lamp.controller.json", R"({ "default": "Off",
      "states": [ {"name": "Off", "clip": "lamp_off"}, {"name": "On"} ],
      "transitions": [ {"from": "Off", "to": "On", "exitTime": 1.0} ] })");
    res.write("anim/lamp_off.clip.json", R"({ "length": 1.0, "loop": false })");
  }
  // Runs in process; the trace as events, the status in `status`.
  std::vector<lb::Json> run(const std::string& script, int* status, std::string* errors = nullptr) {
    // A second run in the same test writes its script to the same name, so only one script is on
    // disk at a time. The `line` values in the events refer to this file.
    const auto file = work.write("script.txt", script);
    std::ostringstream trace, err;
    lb::ScriptOptions options;
    // The small world above takes the place of the game's resources here; the tests that go
    // through runBinary do not set this.
    options.resourceDir = res.path;
    options.trace = &trace;
    options.errors = &err;
    *status = lb::runScriptFile(file, options);
    if (errors) *errors = err.str();
    return parseTrace(trace.str());
  }
  // The resources and the files a test writes live in separate folders, so a script or screenshot
  // never lands among the resources.
  TempDir res, work;
};

// A screenshot is the picture the window shows: the frame last run. What a command changes
// between frames (a panel made, a colour set) shows with the next frame, started and
// framed, never half made.
TEST_F(ScriptTest, AScreenshotShowsTheFrameLastRunUntilTheNextFrameRuns) {
  res.write("panels/Card.json", R"({ "root": { "rect": { "anchors": "stretch" },
    "components": [ { "type": "Image", "color": "#2060c0" } ] } })");
  struct Case {
    const char* what;
    std::string change;
    int x, y;                    // the pixel looked at
    uint8_t red, redAfterFrame;  // its red before and after the next frame
  };
  const std::vector<Case> cases = {
      {"a panel made: the corner stays clear", "load Card\n", 0, 0, 0, 0x20},
      {"a colour set: the button stays white", "set /Canvas/Btn Image.color \"#00ff00\"\n", 360,
       640, 0xff, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string now = (work.path / "now.png").string();
    const std::string next = (work.path / "next.png").string();
    int status = -1;
    std::string errors;
    run("display 720 1280\nframes 2\n" + c.change + "screenshot " + now + "\nframes 1\n" +
            "screenshot " + next + "\n",
        &status, &errors);
    ASSERT_EQ(status, 0) << errors;
    const auto red = [&](const std::string& file) {
      const std::string bytes = readText(file);
      std::string why;
      const auto picture = lb::decodeImage(
          std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &why);
      if (!picture) {
        ADD_FAILURE() << file << ": " << why;
        return -1;
      }
      return static_cast<int>(picture->pixels[(c.y * picture->width + c.x) * 4]);
    };
    EXPECT_EQ(red(now), c.red);
    EXPECT_EQ(red(next), c.redAfterFrame);
  }
}

TEST_F(ScriptTest, EveryCommandAndCondition) {
  // This text goes inside a quoted script argument, so its own quotes need a backslash in the
  // script: `\\\"` in C++ is `\"` in the file, which the tokeniser reads as a plain quote.
  const std::string noNote =
      "LoadUI(\\\"Nope\\\") failed: no template named 'Nope' in " + res.path.string();
  // In a folder not made yet: a screenshot makes its folder.
  const std::string shot = (work.path / "shots" / "menu" / "shot.png").string();
  // The setup commands stand before the first `frames`, since they are refused once the app runs.
  // After `destroy` the panel is still expected, and is gone only a frame later. `load Nope` fails
  // without ending the script; its message is then looked for in the log. The quote just before
  // `)"` and the one just after `R"(` belong to the script and enclose the spliced message.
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
  // The trace gives the size the game renders at, not that of the display: 1200 by 1920 comes out
  // 801 wide. One event means the size was settled once, at start-up.
  const auto sizes = eventsOf(events, "render-size");
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0]["w"], 801);
  // The script has 14 `expect` lines. Its one `until`, which succeeds, is not among these events;
  // only an `until` that runs out is reported as a failed `expect`.
  EXPECT_EQ(eventsOf(events, "expect").size(), 14u);
  for (const auto& e : eventsOf(events, "expect")) EXPECT_EQ(e["ok"], true) << e.dump();
  // click, tap, press+release and hold each play the sound once; the host message once more.
  int plays = 0, stops = 0;
  // Each comparison adds 0 or 1, so sound events with another operation count for neither total.
  // The single stop comes from the `call` line.
  for (const auto& e : eventsOf(events, "sound")) {
    plays += e["op"] == "play";
    stops += e["op"] == "stop";
  }
  EXPECT_EQ(plays, 5);
  EXPECT_EQ(stops, 1);
  // Only the `message` line leaves a message event; `call` reaches the component without one.
  ASSERT_EQ(eventsOf(events, "message").size(), 1u);
  EXPECT_EQ(eventsOf(events, "message")[0]["operation"], "Play");
  const auto panels = eventsOf(events, "panel");
  // The two events are Note coming and going. The failed load of Nope adds none.
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[1]["op"], "destroy");

  // The dumps come in script order: a whole object, chosen fields of one object, then a static
  // field.
  const auto dumps = eventsOf(events, "dump");
  ASSERT_EQ(dumps.size(), 3u);
  const lb::Json& d = dumps[0];
  EXPECT_EQ(d["path"], "/Canvas/Everything");
  for (const char* key : {"active", "activeSelf", "pos", "rot", "scale", "image", "text", "button",
                          "animator", "video", "body", "collider"})
    EXPECT_TRUE(d.contains(key)) << key;
  // The rect in the scene gives x and y only; the dump adds a z of 0.
  EXPECT_EQ(d["pos"], lb::Json::array({300.0, 500.0, 0.0}));
  EXPECT_EQ(d["text"], "hi");
  EXPECT_EQ(d["button"]["interactable"], false);
  // This animator uses the lamp's controller and started with the scene, so by the time of the
  // dump it has also gone from Off to On.
  EXPECT_EQ(d["animator"]["state"], "On");
  EXPECT_EQ(d["image"]["color"].size(), 4u);
  EXPECT_TRUE(d["animator"].contains("time") && d["animator"].contains("speed"));
  EXPECT_EQ(d["body"]["gravity"], false);
  EXPECT_EQ(d["collider"]["enabled"], true);
  // With fields named, the dump is keyed by COMPONENT.FIELD, and it shows the 0.25 that `set`
  // wrote rather than the 1 seen before it.
  EXPECT_EQ(dumps[1]["Image.fillAmount"], 0.25);
  EXPECT_EQ(dumps[1]["Animator.controller"], "lamp");
  EXPECT_EQ(dumps[2]["UIStart.skeleton"], 3);
  // A PNG file begins with a byte that is not text, followed by the letters PNG, hence the start
  // at 1.
  EXPECT_EQ(readText(shot).substr(1, 3), "PNG");
  // Calling back() on an empty vector is undefined, so the test stops here if there is no event.
  ASSERT_FALSE(eventsOf(events, "pref").empty());
  EXPECT_EQ(eventsOf(events, "pref").back()["op"], "clear");
}

// `pref` does not start the app, so `display` and `seed` after it are still setup. If it did start
// the app, the script would be refused and the status would not be 0.
TEST_F(ScriptTest, SetupAfterAPrefStillCounts) {
  int status = -1;
  const auto events = run("pref int A 1\ndisplay 1200 1920\nseed 3\nframes 2\n", &status);
  EXPECT_EQ(status, 0);
  const auto sizes = eventsOf(events, "render-size");
  ASSERT_EQ(sizes.size(), 1u);
  // The same width as in the test above for the same display, which shows that the line after the
  // pref took effect.
  EXPECT_EQ(sizes[0]["w"], 801);
}

// Before is followed by frames and so outlives the crash. Pending is set with no frame between it
// and the crash, and is lost. Kept also has no frame after it, yet `restart` keeps it. Adding a
// `frames` line after Pending or Kept would take away what the test tells apart.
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

// A run stops at its first failure, so the failed event must be the last in the trace; the `frames
// 1` after the first case's expect would otherwise leave events behind it. A click on a missing
// object and a set of an unknown field are reported in the same form as a failed expect.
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
    // Starting at -1 keeps a status that was never written from passing for a real one.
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

// Runs the binary with `args`; `noDisplay` hides the display from it.
int runBinary(const std::string& args, std::string* out = nullptr, bool noDisplay = false) {
  const std::string cmd = std::string(noDisplay ? "env -u DISPLAY -u WAYLAND_DISPLAY " : "") +
                          LOOKBACK_EXE + " " + args + " 2>&1";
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
  // Both scripts trace to this one file. The second run must empty it, which is how the test sees
  // that nothing of the bad script ran, although its first two lines are good.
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

// A script is read with a size limit: a file longer than it, or a stream that goes on past it (a
// pipe here; /dev/zero by hand), is refused by every command that plays scripts, with the limit
// in the message, before anything runs. The text is comments only, so that a runner without the
// limit would run it through and exit 0.
TEST_F(ScriptTest, AScriptPastTheSizeLimitIsRefusedByEveryCommand) {
  const std::size_t over = lb::script::kMaxScriptBytes + 4096;
  const std::string line = "# a line that runs nothing, over and over again, for many megabytes\n";
  std::string text;
  text.reserve(over + line.size());
  while (text.size() < over) text += line;
  const auto file = work.write("long.txt", text);
  const auto fifo = work.path / "script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The reader stops early: writing on to it must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string out = (work.path / "frames").string();
  struct Case {
    const char* name;
    std::string args;  // FILE stands for the script
    bool stream;
  };
  const Case cases[] = {
      {"script, a file", "script FILE", false},
      {"script, a stream", "script FILE", true},
      {"play, a file", "play --script FILE", false},
      {"play, a stream", "play --script FILE", true},
      {"record, a file", "record FILE " + out, false},
      {"record, a stream", "record FILE " + out, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = c.args;
    args.replace(args.find("FILE"), 4, (c.stream ? fifo : file).string());
    std::thread writer;
    if (c.stream) {
      writer = std::thread([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (std::size_t done = 0; done < text.size();) {
          const ssize_t n = write(fd, text.data() + done, text.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        close(fd);
      });
    }
    // No display: a play that got past the script would stop there with 1, never open a window.
    std::string said;
    const int status = runBinary(args + " --resources " + res.path.string(), &said, true);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(status, 2) << said;
    EXPECT_NE(said.find("longer than the 64 MiB a script may hold"), std::string::npos) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(out + "/0000.png"));
}

// Every flag of every command is checked before anything runs: a bad value ends the command with
// exit status 2 and a message that names the flag and what is wrong. No display is given: a
// play that took a bad flag would stop there with 1 (and never run for ever).
TEST_F(ScriptTest, EveryFlagIsCheckedBeforeAnythingRuns) {
  const auto ok = work.write("ok.txt", "frames 2\n").string();
  const auto aFile = work.write("plain.txt", "not a folder").string();
  const std::string missing = (work.path / "missing").string();
  const std::string resources = " --resources " + res.path.string();
  const std::string quick = " --runs 1 --jobs 1 --max-minutes 1";
  struct Case {
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {"play --frames -5" + resources, "--frames needs a whole number from 0"},
      {"play --frames abc" + resources, "--frames needs a whole number from 0"},
      {"play --frames 99999999999999999999" + resources, "--frames needs a whole number"},
      {"play --resources " + missing, "--resources names no folder"},
      {"play --resources " + aFile, "--resources needs a folder"},
      {"play --resources " + work.path.string(), "has no scenes folder"},
      {"play --promo-server evil.host/path" + resources, "--promo-server needs HOST[:PORT]"},
      {"play --promo-server host:99999" + resources, "--promo-server needs HOST[:PORT]"},
      {"play --window-shot " + missing + "/shot.png" + resources, "--window-shot cannot write"},
      {"play --data-dir " + aFile + resources, "--data-dir needs a folder"},
      {"script " + ok + " --promo-server evil.host/path" + resources,
       "--promo-server needs HOST[:PORT]"},
      {"script " + ok + " --resources " + missing, "--resources names no folder"},
      {"script " + ok + " --data-dir " + aFile + resources, "--data-dir needs a folder"},
      {"record " + ok + " " + (work.path / "out").string() + " --resources " + missing,
       "--resources names no folder"},
      {"simulate --resources " + missing + quick, "--resources names no folder"},
      {"simulate --jobs 100000 --runs 1 --max-minutes 1", "--jobs needs"},
      {"simulate --json " + missing + "/report.json" + quick, "--json cannot write"},
      {"simulate --chart " + missing + "/endings.png" + quick, "--chart cannot write"},
      {"simulate --graph " + missing + "/story.dot" + quick, "--graph cannot write"},
      {"simulate --chart endings.gif" + quick, "as .png or .svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string said;
    EXPECT_EQ(runBinary(c.args, &said, true), 2) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("runs of the"), std::string::npos) << "the simulation ran: " << said;
  }
  EXPECT_FALSE(std::filesystem::exists(work.path / "out"));
}

// Scripts the runner cannot carry out end with a message and the documented status, never with a
// crash or a 0: each case is the script (or what stands where the script should be), the status
// and a part of the message.
TEST_F(ScriptTest, WhatCannotBeCarriedOutEndsWithItsStatusAndAMessage) {
  // A plain open of a fifo for writing waits until someone reads it, so a runner that did not look
  // at the kind of file first could hang here.
  const auto fifo = work.path / "shot.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // One step is 876600 hours, the longest duration the parser takes. Eighty of them make 8000
  // years, enough to pass 9999 from any start after the year 2000.
  std::string centuries;  // 100 years at a time, past the year 9999
  for (int i = 0; i < 80; ++i) centuries += "advance-clock 876600h\n";
  struct Case {
    const char* name;
    std::string script;  // empty: the script file is a folder
    int status;
    const char* message;
  };
  // Status 2 stands for a script refused before it runs, status 1 for a command that fails while
  // running. 4294967296 is 2 to the power 32, which would turn into 0 if it were cut to 32 bits
  // instead of being refused.
  const Case cases[] = {
      {"a folder as the script", "", 2, "it is a folder"},
      {"a duration past microseconds", "advance-clock 99999999999h\n", 2, "longer than 100 years"},
      {"a clock moved past 9999", "frames 1\n" + centuries, 1,
       "the clock would pass 9999-12-31T23:59:59"},
      {"a screenshot onto something that is not a file",
       "frames 1\nscreenshot " + fifo.string() + "\n", 1, "it is not a regular file"},
      {"a screenshot in a folder under a file",
       "frames 1\nscreenshot " + (fifo / "inside" / "shot.png").string() + "\n", 1,
       "cannot make its folder"},
      {"a static int out of range", "frames 1\nset static UIStart.skeleton 4294967296\n", 1,
       "integer out of range"},
      {"a static int given a fraction", "frames 1\nset static UIStart.skeleton 2.5\n", 1,
       "expected an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path file;
    if (c.script.empty()) {
      file = work.path / "folder.txt";
      std::filesystem::create_directories(file);
    } else {
      file = work.write("case.txt", c.script);
    }
    std::ostringstream trace, err;
    lb::ScriptOptions options;
    options.resourceDir = res.path;
    options.trace = &trace;
    options.errors = &err;
    EXPECT_EQ(lb::runScriptFile(file, options), c.status);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
  // The screenshot left the fifo as it was.
  struct stat st {};
  // Writing a new file over the path would leave a regular file, so the kind of file is checked
  // and not just that something is there.
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ScriptTest, ATraceThatCannotBeWrittenExitsTwo) {
  const auto file = work.write("run.txt", "frames 30\n");
  // On Linux every write to /dev/full fails for lack of space. Opening it succeeds, and a buffered
  // stream may notice the failure only when it is flushed.
  std::ofstream full("/dev/full", std::ios::binary);
  ASSERT_TRUE(full.is_open());
  std::ostringstream err;
  lb::ScriptOptions options;
  options.resourceDir = res.path;
  options.trace = &full;
  options.errors = &err;
  // Nothing in the script fails, so the status comes from the trace alone.
  EXPECT_EQ(lb::runScriptFile(file, options), 2);
  EXPECT_NE(err.str().find("the trace could not be written"), std::string::npos) << err.str();
}

// The peak memory (KiB) of the binary running `args`, as the kernel counted it.
long peakKiB(const std::vector<std::string>& args) {
  // posix_spawn wants pointers to writable characters, so the arguments are copied; the copy must
  // live until the spawn.
  std::vector<std::string> copy = args;
  std::vector<char*> argv{const_cast<char*>(LOOKBACK_EXE)};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Both output streams are dropped, so the child never waits on a reader.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Under the address sanitizer freed memory waits in a quarantine (256 MB by default) before it
  // is reused; without it the figure is the program's own, as in a plain build.
  std::vector<std::string> env{
      "ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
  // Any ASAN_OPTIONS of the caller is left out, so the entry above is the only one the child gets.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
  // The pointers are taken only once env is complete: while it grows its strings may move, and
  // short ones hold their characters inside themselves.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, LOOKBACK_EXE, &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, so an earlier, larger run cannot hide it. A run that
  // failed returns -1, since the peak of a program that stopped early says nothing.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

// The two scripts differ only in length, so the difference of the peaks is what the length costs.
// 18 MB of nine-byte lines are 2097152 commands. Of the 64 MB allowed, the text takes 18, and the
// other 46 leave 23 bytes a command, too few to keep a parsed command for each line.
TEST_F(ScriptTest, MemoryFollowsWhatRunsNotTheLengthOfTheScript) {
  // 18 MB of commands that run nothing: the runner keeps one command at a time.
  std::string longScript;
  longScript.reserve(18u << 20);
  while (longScript.size() < (18u << 20)) longScript += "frames 0\n";
  const auto big = work.write("long.txt", longScript);
  const auto small = work.write("short.txt", "frames 0\n");
  const long base = peakKiB({"script", small.string()});
  const long peak = peakKiB({"script", big.string()});
  // peakKiB reports failure as -1, which would make the difference below meaningless.
  ASSERT_GT(base, 0);
  ASSERT_GT(peak, 0);
  // The text itself is read whole (18 MB); the commands must not add to it.
  EXPECT_LT(peak - base, 64L << 10) << "base " << base << " KiB, long script " << peak << " KiB";
}

// Each run is a process of its own, so nothing in memory carries over. The script sets the seed
// and the clock, and its restart puts a second start of the app under the same comparison.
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
  // Both runs use the same paths, so the command line cannot be a cause of difference.
  for (std::string* into : {&first, &second}) {
    const auto trace = work.path / "t.jsonl";
    ASSERT_EQ(runBinary("script " + script.string() + " --trace " + trace.string(), &out), 0)
        << out;
    *into = readText(trace);
  }
  // Two empty traces would be equal too.
  EXPECT_GT(first.size(), 100u);
  EXPECT_EQ(first, second);
}

}  // namespace
