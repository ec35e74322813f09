/*
 * Checks which links may be opened and what happens when one is. A shell script placed first on
 * PATH records its arguments in a file, and the tests compare that file, the world's log and the
 * trace events with what they expect. PATH belongs to the whole process, so each script object
 * changes it on construction and puts it back on destruction.
 */
#include "engine/host/url_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/core/world.h"
#include "tests/promo/test_media.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"

namespace {

TEST(UrlOpener, OnlyHttpAndHttpsLinks) {
  struct Case {
    const char* url;
    bool ok;
  };
  // The scheme matches in either case but must start the string, something must follow the
  // slashes, and a space or newline rejects the link.
  const std::vector<Case> cases{
      {"http://example.com/", true},
      {"https://example.com/a?b=1&c=$(id)", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"http://", false},
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"mailto:a@b.c", false},
      {"http://a b/", false},
      {"http://a/\n--help", false},
      {" http://a/", false},
      {"-http://a/", false},
      {"httpx://a/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lb::isOpenableUrl(c.url), c.ok) << c.url;
}

// A stand-in for the desktop opener, found first on PATH, that writes the arguments it got.
class FakeOpener {
 public:
  FakeOpener() : oldPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    const auto script = dir.path / "xdg-open";
    // The script writes the argument count and the first argument to a .part file and then renames
    // it, so a test polling for the record never reads it half written.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << record().string()
                          << ".part\"\nmv \"" << record().string() << ".part\" \""
                          << record().string() << "\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The old PATH stays behind the new directory because the script still has to find mv.
    setenv("PATH", (dir.path.string() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", oldPath_.c_str(), 1); }
  std::filesystem::path record() const { return dir.path / "args.txt"; }
  // What the opener was given, once it has run (empty when it never ran).
  std::string waitForRecord() const {
    // Polls for up to about two seconds (200 waits of 10 ms), since the opener runs as a separate
    // process.
    for (int i = 0; i < 200 && !std::filesystem::exists(record()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return promo_test::asText(promo_test::readFile(record()));
  }
  lb::test::TempDir dir;

 private:
  std::string oldPath_;
};

TEST(UrlOpener, StartsTheOpenerWithoutAShellAndTracesEveryRequest) {
  FakeOpener opener;
  lb::test::TraceLog trace;
  lb::WorldSettings s;
  s.deterministic = false;
  lb::World world(s);
  world.setTraceSink(&trace);
  // Shell syntax in a link reaches the opener as one plain argument.
  const std::string link = "https://example.com/?q=$(touch${IFS}/tmp/x);`id`|'\"";
  EXPECT_TRUE(lb::openUrl(world, link));
  EXPECT_EQ(opener.waitForRecord(), "1\n" + link + "\n");

  // The record of the first link must go, or the check below would find it and fail.
  std::filesystem::remove(opener.record());
  EXPECT_FALSE(lb::openUrl(world, "file:///etc/passwd"));
  EXPECT_TRUE(world.logContains(
      "open-url refused (only http and https links are opened): file:///etc/passwd"));
  // Gives an opener started by mistake time to leave its record before the test looks for one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(opener.record()));
  int traced = 0;
  for (const auto& e : trace.events)
    if (e["ev"] == "open-url") ++traced;
  // One event comes from the opened link and one from the refused link.
  EXPECT_EQ(traced, 2);
}

TEST(UrlOpener, DeterministicRunsOnlyTrace) {
  FakeOpener opener;
  lb::test::TraceLog trace;
  // Default settings leave the world deterministic, so the call still reports success but starts
  // no process.
  lb::World world(lb::WorldSettings{});
  world.setTraceSink(&trace);
  EXPECT_TRUE(lb::openUrl(world, "https://example.com/"));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(std::filesystem::exists(opener.record()));
  ASSERT_EQ(trace.events.size(), 1u);
  EXPECT_EQ(trace.events[0]["ev"], "open-url");
  EXPECT_EQ(trace.events[0]["url"], "https://example.com/");
}

}  // namespace
