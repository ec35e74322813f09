/*
 * Drives the downloader against a local HTTP server and a temporary folder tree, checking the
 * status, bytes and error text that come back for http, https and file addresses. A download is
 * started with an address, runs on another thread, and its result is collected by polling after
 * waiting for the downloader to go idle. The fixture's helper wraps those three steps for the
 * tests that need one result at a time, while the last tests call the downloader directly to check
 * finishing order, destruction and the after-fetch callback. Request and connection counts on the
 * server show what really went over the network, which the results alone cannot tell.
 */
#include "engine/net/download.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/net/test_http_server.h"

namespace lb {
namespace {

using test::TestHttpServer;

// The iterator pair copies the whole body, so zero bytes would survive and a difference in length
// shows up in the comparison.
std::string text(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// GoogleTest builds a new fixture for each test, so the server's counters start again each time.
// Members are built before SetUp runs, so downloader_ receives its root path before SetUp creates
// the folder.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "sub");
    std::filesystem::create_directories(base_ / "cache2");
    write(root_ / "pic.png", "cached picture");
    write(root_ / "sub" / "anim.gif", "GIF89a...");
    // Real files outside the root make the refusal tests meaningful: a failure there cannot be
    // blamed on a missing file.
    write(base_ / "secret.txt", "outside");
    write(base_ / "cache2" / "next-door.txt", "sibling folder");
    std::filesystem::create_symlink(base_ / "secret.txt", root_ / "link.txt");

    server_.route("/ok", TestHttpServer::ok("hello world"));
    server_.route("/created", TestHttpServer::ok("made", 201));
    server_.route("/exact", TestHttpServer::ok(std::string(1000, 'x')));
    server_.route("/gone", TestHttpServer::status(404, "Not Found"));
    server_.route("/broken", TestHttpServer::status(500, "Internal Server Error"));
    server_.route("/to-ok", TestHttpServer::redirect(server_.url("/ok")));
    // The target exists inside the root and could be fetched directly, so a failure here comes
    // from the redirect and not from the file.
    server_.route("/to-file", TestHttpServer::redirect("file://" + (root_ / "pic.png").string()));
    server_.route("/to-ftp", TestHttpServer::redirect("ftp://127.0.0.1:1/pic.png"));
    server_.route("/loop", TestHttpServer::redirect(server_.url("/loop")));
    // The header promises 100 bytes but the body has 10, so the transfer ends with 90 still owed.
    server_.route("/short", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b", 0});
    server_.route("/big", TestHttpServer::ok(std::string(5000, 'b')));
    server_.route("/big-chunked", TestHttpServer::chunked(std::string(5000, 'c')));
    auto slow = TestHttpServer::ok("late");
    slow.delayMs = 3000;
    server_.route("/slow", slow);
    // The 300 ms delay is there to make this answer finish after downloads that were started
    // later.
    auto later = TestHttpServer::ok("later");
    later.delayMs = 300;
    server_.route("/later", later);
  }
  // The folder name depends only on the process id, so tests in one process share it. Leftovers
  // would make create_symlink throw in the next SetUp, because the link would already exist.
  void TearDown() override { std::filesystem::remove_all(base_); }

  static void write(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  // Runs one download to its end and returns its result. It expects exactly one polled result, so
  // a test must not leave earlier results uncollected before calling it.
  DownloadResult fetch(const std::string& url, const DownloadLimits& limits = {}) {
    const uint64_t id = downloader_.start(url, limits);
    EXPECT_NE(id, 0u);
    downloader_.waitIdle();
    auto results = downloader_.poll();
    EXPECT_EQ(results.size(), 1u);
    // ASSERT macros need a function returning void, so the empty case is handled by hand to keep
    // results[0] from reading past the end.
    if (results.empty()) return {};
    EXPECT_EQ(results[0].id, id);
    EXPECT_EQ(results[0].url, url);
    return results[0];
  }

  std::string fileUrl(const std::string& relativeToBase) const {
    return "file://" + base_.string() + "/" + relativeToBase;
  }

  // The order of these members matters: root_ is built from base_, and downloader_ from root_.
  // Destruction runs in reverse, so downloader_ goes before the server it may still be talking to.
  const std::filesystem::path base_ =
      std::filesystem::temp_directory_path() / ("lb_download_test_" + std::to_string(::getpid()));
  const std::filesystem::path root_ = base_ / "cache";
  TestHttpServer server_;
  Downloader downloader_{root_};
};

TEST_F(DownloadTest, HttpSuccessGivesStatusAndBytes) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/ok", 200, "hello world"},
      {"/created", 201, "made"},
      {"/to-ok", 200, "hello world"},           // a redirect to http is followed
      {"/exact", 200, std::string(1000, 'x')},  // exactly at the size limit
  };
  DownloadLimits limits;
  limits.maxBytes = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DownloadResult r = fetch(server_.url(c.path), limits);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(text(r.bytes), c.body);
  }
  EXPECT_EQ(server_.requests("/to-ok"), 1);
  // One request is the direct fetch and the other arrives through /to-ok.
  EXPECT_EQ(server_.requests("/ok"), 2);
}

TEST_F(DownloadTest, HttpFaultsGiveAnErrorAndNoBytes) {
  struct Case {
    std::string path;
    std::string errorPart;
    int requestsToPath;
  };
  const Case cases[] = {
      {"/gone", "HTTP 404", 1},
      {"/broken", "HTTP 500", 1},
      {"/to-file", "redirect to a refused address: file:", 1},  // only http is followed
      {"/to-ftp", "redirect to a refused address: ftp:", 1},
      {"/loop", "redirect", 6},  // the first request and five redirects
      {"/short", "remaining", 1},
      {"/big", "larger than 1000 bytes", 1},          // refused on Content-Length
      {"/big-chunked", "larger than 1000 bytes", 1},  // no length given: cut off while reading
      {"/slow", "timed out", 1},
  };
  DownloadLimits limits;
  limits.maxBytes = 1000;
  // Far below the 3 seconds that /slow waits, so that case ends by timeout, while the undelayed
  // routes have ample time to fail for their own reasons.
  limits.totalSeconds = 0.3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DownloadResult r = fetch(server_.url(c.path), limits);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(server_.requests(c.path), c.requestsToPath);
  }
  EXPECT_EQ(server_.requests("/ok"), 0);
}

TEST_F(DownloadTest, OtherSchemesAreRefusedWithoutAnyConnection) {
  // Using the live server's port means a wrongly attempted connection to it would be counted by
  // the check at the end.
  const std::string port = std::to_string(server_.port());
  const std::string urls[] = {
      "ftp://127.0.0.1:" + port + "/ok",
      "gopher://127.0.0.1:" + port + "/ok",
      "dict://127.0.0.1:" + port + "/ok",
      "127.0.0.1:" + port + "/ok",
      "http:/127.0.0.1/ok",
      "javascript:alert(1)",
      "",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    const DownloadResult r = fetch(url);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.bytes.empty());
  }
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(DownloadTest, HttpsIsAttempted) {
  // The test server speaks no TLS, so this fails, but only after it reached the server.
  const DownloadResult r = fetch("https://127.0.0.1:" + std::to_string(server_.port()) + "/ok");
  EXPECT_FALSE(r.ok());
  // One connection shows that https passed the scheme check; a refused scheme leaves the count at
  // 0.
  EXPECT_EQ(server_.connections(), 1);
}

TEST_F(DownloadTest, FilesInsideTheRootAreRead) {
  const DownloadResult pic = fetch(fileUrl("cache/pic.png"));
  EXPECT_TRUE(pic.ok()) << pic.error;
  EXPECT_EQ(pic.status, 200);
  EXPECT_EQ(text(pic.bytes), "cached picture");

  // The dot-dot step stays within the root once resolved, so it is accepted: what counts is where
  // the path ends up.
  const DownloadResult nested = fetch(fileUrl("cache/sub/../sub/anim.gif"));
  EXPECT_TRUE(nested.ok()) << nested.error;
  EXPECT_EQ(text(nested.bytes), "GIF89a...");

  // %61 is the letter a, so the name must be decoded to anim.gif before the file is opened.
  const DownloadResult escaped = fetch(fileUrl("cache/sub/%61nim.gif"));
  EXPECT_TRUE(escaped.ok()) << escaped.error;
  EXPECT_EQ(text(escaped.bytes), "GIF89a...");

  // A root given with a trailing separator or through a relative part is the same root.
  for (const auto& root : {root_.string() + "/", (root_ / ".." / "cache").string()}) {
    SCOPED_TRACE(root);
    Downloader other(root);
    other.start(fileUrl("cache/pic.png"));
    other.waitIdle();
    const auto results = other.poll();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok()) << results[0].error;
    EXPECT_EQ(text(results[0].bytes), "cached picture");
  }
}

TEST_F(DownloadTest, FileFaultsGiveAnError) {
  struct Case {
    std::string url;
    std::string errorPart;
  };
  // %2e%2e decodes to "..", so the root check has to work on the decoded path. The root folder
  // itself counts as outside, while a folder below it is reported as no such file.
  const Case cases[] = {
      {fileUrl("secret.txt"), "outside"},
      {fileUrl("cache/../secret.txt"), "outside"},
      {fileUrl("cache/sub/../../secret.txt"), "outside"},
      {fileUrl("cache/%2e%2e/secret.txt"), "outside"},
      {fileUrl("cache/link.txt"), "outside"},        // a symlink that leads out
      {fileUrl("cache2/next-door.txt"), "outside"},  // shares the root's name as a prefix
      {fileUrl("cache"), "outside"},
      {"file://localhost" + base_.string() + "/cache/pic.png", "file:///"},
      {fileUrl("cache/%zz.png"), "escape"},
      {fileUrl("cache/missing.png"), "no such file"},
      {fileUrl("cache/sub"), "no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const DownloadResult r = fetch(c.url);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.bytes.empty());
  }

  DownloadLimits small;
  // The picture file holds 14 bytes, so this shows that the size limit covers files as well as
  // http bodies.
  small.maxBytes = 5;
  const DownloadResult big = fetch(fileUrl("cache/pic.png"), small);
  EXPECT_NE(big.error.find("larger than 5 bytes"), std::string::npos) << big.error;
  EXPECT_TRUE(big.bytes.empty());
}

TEST_F(DownloadTest, WaitIdleLeavesEveryResultReadyInFinishingOrder) {
  // A refused address is finished at once: it is never in flight. (Checked before anything else
  // starts, as a quick download may finish before the next line on a loaded machine.)
  const uint64_t refused = downloader_.start("ftp://example.invalid/x");
  EXPECT_EQ(downloader_.inFlight(), 0u);
  const uint64_t later = downloader_.start(server_.url("/later"));
  const uint64_t quick = downloader_.start(server_.url("/ok"));
  const uint64_t file = downloader_.start(fileUrl("cache/pic.png"));

  downloader_.waitIdle();
  EXPECT_EQ(downloader_.inFlight(), 0u);
  const auto results = downloader_.poll();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results.back().id, later);  // the slow answer finished last although started first
  std::vector<uint64_t> ids;
  for (const auto& r : results) ids.push_back(r.id);
  // Only the slow download's place is certain, so the ids are sorted before comparing. The
  // expected list is in starting order, which relies on ids growing with each start.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint64_t>{refused, later, quick, file}));
  for (const auto& r : results) EXPECT_EQ(r.ok(), r.id != refused) << r.url << ": " << r.error;
  // Polling hands over the finished results once; a second poll finds nothing left.
  EXPECT_TRUE(downloader_.poll().empty());
}

TEST_F(DownloadTest, DestructorDoesNotWaitForSlowDownloads) {
  const auto begin = std::chrono::steady_clock::now();
  {
    Downloader downloader(root_);
    downloader.start(server_.url("/slow"));
    // Gives the request time to get under way, so that the destructor meets a download that is
    // waiting for its answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The bound includes the 50 ms sleep and lies well under the 3 second delay, so a destructor
  // that waited for the answer would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

// Work on a fetched body (decoding a picture) runs on the download thread, never on the thread
// that started the download, and an error it sets makes the download fail with nothing kept.
TEST_F(DownloadTest, AfterFetchRunsOnTheDownloadThreadAndMayFailTheDownload) {
  struct Case {
    const char* url;  // relative to the server, or a file under the root
    bool fail;        // the work sets an error
    bool ran;         // the work runs at all (only for a fetch that succeeded)
  };
  const Case cases[] = {
      {"/ok", false, true},
      {"/ok", true, true},
      {"/gone", false, false},
      {"pic.png", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A leading slash selects the server; anything else is taken as a file name under the root, so
    // "pic.png" runs the callback on the file path too.
    const std::string url =
        c.url[0] == '/' ? server_.url(c.url) : "file://" + (root_ / c.url).string();
    const auto caller = std::this_thread::get_id();
    // Written on the download thread and read here, hence atomic. The callback holds them by
    // reference, so waitIdle must return before this loop pass ends.
    std::atomic<bool> ran{false}, elsewhere{false};
    downloader_.start(url, {}, [&](DownloadResult& r) {
      ran = true;
      elsewhere = std::this_thread::get_id() != caller;
      r.picture = ImageRGBA{1, 1, {1, 2, 3, 4}};
      r.bytes = {'m', 'a', 'd', 'e'};
      // Set after the picture and bytes are filled in, so the checks below show that both are
      // dropped when the work fails.
      if (c.fail) r.error = "not wanted";
    });
    downloader_.waitIdle();
    auto results = downloader_.poll();
    ASSERT_EQ(results.size(), 1u);
    const DownloadResult& r = results[0];
    EXPECT_EQ(ran.load(), c.ran);
    // For /gone the fetch itself failed, so the callback was skipped and there is no work to
    // check.
    if (!c.ran) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    EXPECT_TRUE(elsewhere.load());
    // Holds in the failing case too: the body did arrive, and only the work on it went wrong.
    EXPECT_TRUE(r.transferred);
    EXPECT_GT(r.fetched, 0u);  // what came in, not what the work made of it
    if (c.fail) {
      EXPECT_EQ(r.error, "not wanted");
      EXPECT_TRUE(r.bytes.empty());
      EXPECT_FALSE(r.picture);
    } else {
      EXPECT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(text(r.bytes), "made");
      ASSERT_TRUE(r.picture);
      EXPECT_EQ(r.picture->pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
    }
  }
}

}  // namespace
}  // namespace lb
