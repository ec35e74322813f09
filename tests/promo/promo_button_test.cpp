// The promotion button in the running game: the host fetches the list from a real HTTP server on
// 127.0.0.1, the button rotates, caches and shows what it gets.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "app/app_lib/game_app.h"
#include "engine/anim/animator.h"
#include "engine/core/reflect.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/net/download.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/menu/ui_start.h"
#include "game/promo/click_webto_button.h"
#include "game/promo/promo_list.h"
#include "game/startup/prefabs.h"
#include "tests/net/test_http_server.h"
#include "tests/promo/test_media.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"

namespace {

using lb::test::TempDir;
using lb::test::TestHttpServer;
using promo_test::makeGif;
using promo_test::makePng;

constexpr const char* kListPath = "/uppic//Home/Index/index/sid/10";

class Trace : public lb::test::TraceLog {
 public:
  int count(const std::string& ev, const std::string& key, const std::string& value) const {
    int n = 0;
    for (const auto& e : events)
      if (e["ev"] == ev && e.contains(key) && e[key] == value) ++n;
    return n;
  }
  bool logStartsWith(const std::string& prefix) const {
    for (const auto& e : events)
      if (e["ev"] == "log" && e["text"].get<std::string>().rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// The whole app on a temporary data folder, headless.
class PromoGame {
 public:
  // `dataDir` is the data folder as given to the app: empty for the scratch folder itself.
  explicit PromoGame(const std::string& promoServer = {}, bool deterministic = true,
                     const std::filesystem::path& dataDir = {}) {
    lb::AppOptions options;
    options.world.deterministic = deterministic;
    options.world.dataDir = dataDir.empty() ? data.path : dataDir;
    options.world.resourceDir = lb::defaultResourceDir();
    options.world.artDir = options.world.resourceDir / "art";
    options.promoServer = promoServer;
    app = std::make_unique<lb::GameApp>(options, &trace);
    if (deterministic) {
      // As in scripts: a download under way holds the next frame until it has finished.
      app->onWorldCreated = [](lb::World& w) {
        w.setBeforeDeliver([&w] {
          if (w.downloaderStarted()) w.downloader().waitIdle();
        });
      };
    }
    app->boot();
    frames(2);  // the first scene hands over to the main scene
  }

  lb::World& world() { return app->world(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) app->world().runFrame();
  }
  void seconds(double s) { frames(static_cast<int>(s * 30 + 0.5)); }
  ClickWebtoButton& button() {
    lb::Object* o = world().findByName("WebButton");
    EXPECT_NE(o, nullptr);
    return *o->get<ClickWebtoButton>();
  }
  void message(const std::string& op, const std::string& text = {}) {
    world().deliverHostMessage("WebButton", op, text, true);
  }
  std::filesystem::path cache() const { return app->options().world.dataDir / "ImageCache"; }
  std::vector<std::filesystem::path> cacheFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(cache())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  void restart() {
    app->restart();
    frames(2);
  }

  TempDir data;
  Trace trace;
  std::unique_ptr<lb::GameApp> app;
};

std::string fileOf(const std::filesystem::path& dir, const std::string& address,
                   const std::string& suffix = "") {
  return (dir / (std::to_string(lookback::promo::cacheHash(address)) + suffix)).string();
}

TEST(PromoButton, ListFromTheHostGivesTwoPromotionsAndShowsTheGifThroughTheCache) {
  TestHttpServer server;
  const auto gif = makeGif(8, 8, {{192, 57, 43}, {47, 127, 122}}, 10);
  const std::string p0 = server.url("/p0.png"), p1 = server.url("/p1.gif");
  server.route("/p0.png", TestHttpServer::ok(promo_test::asText(makePng(8, 8, {242, 182, 50}))));
  server.route("/p1.gif", TestHttpServer::ok(promo_test::asText(gif)));
  server.route(kListPath, TestHttpServer::ok(p0 + ";l0;2;" + p1 + ";l1;1"));

  PromoGame game("127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(server.requests(kListPath), 1);
  ClickWebtoButton& b = game.button();
  EXPECT_EQ(b.Pics, (std::vector<std::string>{p0, p1}));
  EXPECT_EQ(b.Links, (std::vector<std::string>{"l0", "l1"}));
  EXPECT_EQ(b.Pros, (std::vector<int>{2, 1}));
  EXPECT_EQ(lookback::promo::buildPickList(b.Pros), (std::vector<int>{0, 0, 1}));
  auto& prefs = game.world().prefs();
  EXPECT_EQ(prefs.getString("Pic1"), p1);
  EXPECT_EQ(prefs.getString("Link1"), "l1");
  EXPECT_EQ(prefs.getInt("Pro0"), 2);

  // Rotations until promotion 1 comes up.
  game.seconds(1.1);
  for (int i = 0; i < 30 && b.PicsNum != 1; ++i) game.seconds(30);
  ASSERT_EQ(b.PicsNum, 1);
  EXPECT_EQ(b.pictureValue, p1);
  EXPECT_EQ(b.linkValue, "l1");
  game.frames(3);
  const std::string file = fileOf(game.cache(), p1, ".gif");
  EXPECT_EQ(promo_test::readFile(file), gif);
  EXPECT_TRUE(game.world().logContains("gif缓存路径:\n" + file));
  EXPECT_EQ(b.desPath, "file://" + file);
  ASSERT_NE(b.gifPlayer, nullptr);
  EXPECT_TRUE(b.gifWindow->activeInHierarchy());
  EXPECT_FALSE(b.button->interactable);
  // The player was handed the remote address at once; the cache file serves the next showings.
  EXPECT_EQ(b.gifPlayer->fileName, p1);
  game.frames(5);
  EXPECT_EQ(b.gifPlayer->state(), lb::GifPlayer::State::Ready);
  EXPECT_TRUE(b.gifPlayer->playing());
  const int gifRequests = server.requests("/p1.gif");
  for (int i = 0; i < 40 && !(b.PicsNum == 1 && b.gifPlayer->fileName == "file://" + file); ++i)
    game.seconds(30);
  EXPECT_EQ(b.gifPlayer->fileName, "file://" + file);
  game.frames(5);
  EXPECT_EQ(b.gifPlayer->state(), lb::GifPlayer::State::Ready);
  EXPECT_EQ(server.requests("/p1.gif"), gifRequests);
  // The frames play: the picture on the GIF's image changes with the 100 ms delay.
  auto* image = b.gifPlayer->object().get<lb::Image>();
  const std::string first = image->overrideTexture;
  game.frames(4);
  EXPECT_NE(image->overrideTexture, first);
  EXPECT_FALSE(game.world().logContains("Error Loading GIF"));
}

TEST(PromoButton, GamePanelCountOneAlwaysShowsTheLastPromotion) {
  TestHttpServer server;
  for (const char* p : {"/a.png", "/b.png", "/c.png"})
    server.route(p, TestHttpServer::ok(promo_test::asText(makePng(4, 4, {0, 0, 255}))));
  PromoGame game;
  ClickWebtoButton& b = game.button();
  b.GamePanelCount = 1;
  game.message("OnGetPicLink", server.url("/a.png") + ";la;5;" + server.url("/b.png") + ";lb;5;" +
                                   server.url("/c.png") + ";lc;0");
  game.seconds(1.1);
  std::set<int> picks;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(b.pictureValue, server.url("/c.png"));
    EXPECT_EQ(b.linkValue, "lc");
    picks.insert(b.PicsNum);
    game.seconds(30);
  }
  EXPECT_EQ(picks, (std::set<int>{0, 1}));  // the pick still runs; it is not what is shown
  EXPECT_EQ(server.requests("/a.png") + server.requests("/b.png"), 0);
  EXPECT_EQ(server.requests("/c.png"), 1);
}

TEST(PromoButton, PicturesAreDownloadedOnceAndComeFromTheCacheAfterRestart) {
  TestHttpServer server;
  const auto png = makePng(6, 5, {106, 154, 58});
  server.route("/a.png", TestHttpServer::ok(promo_test::asText(png)));
  server.route("/b.jpg.png", TestHttpServer::ok(promo_test::asText(makePng(3, 3, {1, 2, 3}))));
  const std::string a = server.url("/a.png"), bAddr = server.url("/b.jpg.png");
  PromoGame game;
  ClickWebtoButton& b = game.button();
  game.message("OnGetPicLink", a + ";la;1;" + bAddr + ";lb;1");
  game.seconds(1.1);
  std::set<std::string> seen;
  for (int i = 0; i < 30 && seen.size() < 2; ++i) {
    game.frames(2);
    seen.insert(b.pictureValue);
    ASSERT_FALSE(b.buttonWebImage->overrideTexture.empty());
    game.seconds(30);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(server.requests("/a.png"), 1);
  EXPECT_EQ(server.requests("/b.jpg.png"), 1);
  // Two addresses, two cache files, named by their hashes.
  const std::vector<std::filesystem::path> expected{fileOf(game.cache(), a),
                                                    fileOf(game.cache(), bAddr)};
  auto files = game.cacheFiles();
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(files, sorted);
  std::string why;
  const auto cached = lb::decodeImage(promo_test::readFile(expected[0]), &why);
  ASSERT_TRUE(cached) << why;
  EXPECT_EQ(cached->width, 6);
  EXPECT_EQ(cached->height, 5);
  EXPECT_EQ(cached->pixels, lb::decodeImage(png, &why)->pixels);
  EXPECT_TRUE(b.button->interactable);
  EXPECT_TRUE(b.buttonCloseWeb->interactable);

  // After the app is closed and started again the stored list comes back with OnGameEnd and the
  // pictures from the cache folder.
  game.restart();
  ClickWebtoButton& again = game.button();
  EXPECT_TRUE(again.buttonWebImage->overrideTexture.empty());
  game.message("OnGameEnd");
  game.seconds(0.6);
  game.frames(2);
  EXPECT_FALSE(again.buttonWebImage->overrideTexture.empty());
  EXPECT_TRUE(game.world().textures().get(again.buttonWebImage->overrideTexture));
  game.seconds(90);
  EXPECT_EQ(server.requests("/a.png"), 1);
  EXPECT_EQ(server.requests("/b.jpg.png"), 1);
  EXPECT_EQ(game.cacheFiles(), sorted);
}

// A temporary file of the cache that someone made a symbolic link beforehand (to a file outside
// the cache, or to a place where nothing is yet) is never written through: the download lands in
// the cache file, whole, and what the link points at stays as it was or is never made.
TEST(PromoButton, ALinkInPlaceOfACacheTemporaryIsNotFollowed) {
  TestHttpServer server;
  const auto png = makePng(4, 4, {9, 8, 7});
  const auto gif = makeGif(4, 4, {{1, 2, 3}}, 10);
  server.route("/a.png", TestHttpServer::ok(promo_test::asText(png)));
  server.route("/a.gif", TestHttpServer::ok(promo_test::asText(gif)));
  struct Case {
    const char* name;
    const char* path;
    const char* suffix;  // of the cache file
    bool targetExists;
  };
  const Case cases[] = {
      {"still picture, link to a file", "/a.png", "", true},
      {"still picture, link to nothing", "/a.png", "", false},
      {"GIF, link to a file", "/a.gif", ".gif", true},
      {"GIF, link to nothing", "/a.gif", ".gif", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PromoGame game;
    const std::string address = server.url(c.path);
    const std::filesystem::path file = fileOf(game.cache(), address, c.suffix);
    const auto target = game.data.path / "outside.txt";
    if (c.targetExists) promo_test::writeFile(target, {'k', 'e', 'e', 'p'});
    std::filesystem::create_symlink(target, file.string() + ".part");
    game.message("OnGetPicLink", address + ";l;1");
    game.seconds(1.1);
    game.frames(3);
    if (c.targetExists) {
      EXPECT_EQ(promo_test::readFile(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
    }
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    std::string why;
    if (std::string(c.suffix).empty())
      EXPECT_TRUE(lb::decodeImage(promo_test::readFile(file), &why)) << why;
    else
      EXPECT_EQ(promo_test::readFile(file), gif);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file.string() + ".part")));
  }
}

// Still pictures shown one after another do not pile up: once another picture is on show, the
// one before is released from the texture store, so memory holds the picture on show only.
TEST(PromoButton, APictureNoLongerShownIsReleased) {
  TestHttpServer server;
  std::string list;
  std::vector<std::string> addresses;
  for (int i = 0; i < 4; ++i) {
    const std::string path = "/p" + std::to_string(i) + ".png";
    server.route(path, TestHttpServer::ok(promo_test::asText(
                           makePng(16, 16, {static_cast<uint8_t>(40 * i), 10, 10}))));
    addresses.push_back(server.url(path));
  }
  PromoGame game;
  ClickWebtoButton& b = game.button();
  std::set<std::string> shown;
  // One promotion at a time, each shown in turn, and the first one again after the others.
  for (int round = 0; round < 5; ++round) {
    const std::string& address = addresses[static_cast<std::size_t>(round % 4)];
    game.message("OnGetTitleSuccess_picture", address);
    game.frames(3);
    const std::string texture = b.buttonWebImage->overrideTexture;
    ASSERT_FALSE(texture.empty());
    shown.insert(texture);
    for (const auto& name : shown) {
      const lb::Texture* t = game.world().textures().get(name);
      ASSERT_NE(t, nullptr) << name;
      if (name == texture) {
        EXPECT_EQ(t->image.width, 16) << name << " is on show";
        EXPECT_FALSE(t->image.pixels.empty()) << name << " is on show";
      } else {
        EXPECT_TRUE(t->image.pixels.empty()) << name << " is no longer shown but still kept";
        EXPECT_EQ(t->prepared, nullptr) << name << " is no longer shown but still kept";
      }
    }
  }
  EXPECT_EQ(shown.size(), 4u);
}

TEST(PromoButton, OnGameEndRestoresUpToTheFirstEmptyPictureKey) {
  PromoGame game;
  auto& prefs = game.world().prefs();
  prefs.setString("Pic0", "http://127.0.0.1:1/0.png");
  prefs.setString("Link0", "l0");
  prefs.setInt("Pro0", 3);
  prefs.setString("Pic1", "http://127.0.0.1:1/1.png");
  prefs.setInt("Pro1", 4);  // no "Link1": an empty link
  prefs.setString("Pic2", "");
  prefs.setString("Pic3", "http://127.0.0.1:1/3.png");
  prefs.setString("Link3", "l3");
  ClickWebtoButton& b = game.button();
  game.message("OnGameEnd");
  EXPECT_EQ(b.Pics,
            (std::vector<std::string>{"http://127.0.0.1:1/0.png", "http://127.0.0.1:1/1.png"}));
  EXPECT_EQ(b.Links, (std::vector<std::string>{"l0", ""}));
  EXPECT_EQ(b.Pros, (std::vector<int>{3, 4}));
}

TEST(PromoButton, ASecondListAppendsTheFirstAgain) {
  PromoGame game;
  ClickWebtoButton& b = game.button();
  game.message("OnGetPicLink", "p0;l0;1");
  game.message("OnGetPicLink", "p1;l1;2;p2");  // the unfinished promotion is left out
  EXPECT_EQ(b.Pics, (std::vector<std::string>{"p0", "p0", "p1"}));
  EXPECT_EQ(b.Pros, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(game.world().prefs().getString("Pic2"), "p1");
  EXPECT_TRUE(
      game.world().logContains("promotion list: 1 fields of an incomplete promotion ignored"));
}

TEST(PromoButton, WeightsAllZeroOrBadShowNothing) {
  TestHttpServer server;
  server.route("/a.png", TestHttpServer::ok(promo_test::asText(makePng(4, 4, {0, 0, 0}))));
  PromoGame game;
  ClickWebtoButton& b = game.button();
  game.message("OnGetPicLink", server.url("/a.png") + ";l;0;" + server.url("/a.png") + ";l;x;" +
                                   server.url("/a.png") + ";l;-4");
  game.seconds(62);
  EXPECT_EQ(b.Pros, (std::vector<int>{0, 0, -4}));
  EXPECT_EQ(b.PicsNum, -1);
  EXPECT_TRUE(b.buttonWebImage->overrideTexture.empty());
  EXPECT_EQ(server.requests("/a.png"), 0);
  EXPECT_TRUE(
      game.world().logContains("promotions: no promotion has a weight above 0, nothing is shown"));
}

TEST(PromoButton, StaysOnTopOfTheMenuAndHidesOverOtherPanels) {
  TestHttpServer server;
  server.route("/a.png", TestHttpServer::ok(promo_test::asText(makePng(4, 4, {9, 9, 9}))));
  PromoGame game;
  ClickWebtoButton& b = game.button();
  lb::Object* group = b.menuGroup;
  ASSERT_NE(group, nullptr);
  game.frames(1);
  EXPECT_FALSE(group->activeSelf()) << "nothing to show yet";
  game.message("OnGetPicLink", server.url("/a.png") + ";https://example.com/;1");
  game.seconds(1.2);
  EXPECT_TRUE(group->activeInHierarchy());

  // A run ends: the menu is created again above everything.
  game.world().destroy(game.world().find("/Canvas/UIStart"));
  game.frames(2);
  EXPECT_FALSE(group->activeSelf());
  lb::Object* canvas = game.world().find("/Canvas");
  lb::Object* menu = Prefabs::LoadUI("UIStart");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(canvas->child(canvas->childCount() - 1), menu);
  game.frames(1);
  EXPECT_EQ(canvas->child(canvas->childCount() - 1), &b.object());
  EXPECT_TRUE(group->activeInHierarchy());
  // The button opens the link.
  b.OpenLinkUrl();
  EXPECT_EQ(game.trace.count("open-url", "url", "https://example.com/"), 1);
}

// An ending replayed from the story collection covers the whole menu: the button goes while it
// plays and comes back when it is closed.
TEST(PromoButton, HidesWhileAnEndingIsReplayed) {
  TestHttpServer server;
  server.route("/a.png", TestHttpServer::ok(promo_test::asText(makePng(4, 4, {9, 9, 9}))));
  PromoGame game;
  ClickWebtoButton& b = game.button();
  lb::Object* group = b.menuGroup;
  ASSERT_NE(group, nullptr);
  game.message("OnGetPicLink", server.url("/a.png") + ";https://example.com/;1");
  game.seconds(1.2);
  ASSERT_TRUE(group->activeInHierarchy());
  auto* menu = game.world().find("/Canvas/UIStart")->get<UIStart>();
  ASSERT_NE(menu, nullptr);
  menu->ClickStory1();
  game.frames(1);
  EXPECT_FALSE(group->activeInHierarchy());
  menu->CloseReplay();
  game.frames(1);
  EXPECT_TRUE(group->activeInHierarchy());
}

// Faults of the picture and GIF downloads, in a world that runs at wall-clock pace (nothing
// waits for a download): each is logged, nothing is cached, the rotation goes on and the address
// is left alone for a while before it is tried again.
struct Fault {
  const char* name;
  const char* path;
  TestHttpServer::Response response;
  bool serverDown;
  std::size_t maxBytes;
  double totalSeconds;
  const char* log;  // the start of the line that says what went wrong
};

TEST(PromoButton, FaultsAreLoggedNothingIsCachedAndNoFrameStalls) {
  const std::string body(4096, 'x');
  const std::vector<Fault> faults{
      {"server down", "/a.png", TestHttpServer::ok("x"), true, 8u << 20, 5, "promotion picture"},
      {"404", "/a.png", TestHttpServer::status(404, "Not Found"), false, 8u << 20, 5,
       "promotion picture"},
      {"cut short",
       "/a.png",
       {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\nshort", 0},
       false,
       8u << 20,
       5,
       "promotion picture"},
      {"over the limit", "/a.png", TestHttpServer::ok(body), false, 1024, 5, "promotion picture"},
      {"slow",
       "/a.png",
       {TestHttpServer::ok("late").raw, 3000},
       false,
       8u << 20,
       0.5,
       "promotion picture"},
      {"not an image", "/a.png", TestHttpServer::ok("<html>hello</html>"), false, 8u << 20, 5,
       "promotion picture"},
      {"GIF that is not a GIF", "/a.gif", TestHttpServer::ok("<html>not a gif</html>"), false,
       8u << 20, 5, "promotion GIF"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    auto server = std::make_unique<TestHttpServer>();
    server->route(f.path, f.response);
    const std::string address = server->url(f.path);
    if (f.serverDown) server.reset();

    PromoGame game({}, false);
    ClickWebtoButton& b = game.button();
    b.limits.maxBytes = f.maxBytes;
    b.limits.totalSeconds = f.totalSeconds;
    if (b.gifPlayer) b.gifPlayer->limits = b.limits;
    game.message("OnGetPicLink", address + ";link;1");
    const auto runUntil = [&](const std::function<bool()>& done) {
      double worst = 0;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!done() && std::chrono::steady_clock::now() < giveUp) {
        const auto t0 = std::chrono::steady_clock::now();
        game.world().runFrame(1.0 / 30.0);
        worst = std::max(
            worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return worst;
    };
    const auto failures = [&] {
      int n = 0;
      for (const auto& e : game.trace.events)
        if (e["ev"] == "log" && e["text"].get<std::string>().rfind(f.log, 0) == 0) ++n;
      return n;
    };
    double worst = runUntil([&] { return failures() >= 1; });
    EXPECT_EQ(failures(), 1);
    // The rotation goes on, but the failed address rests: the rotations of the next minutes
    // leave it alone, and then it is tried again and fails again.
    game.seconds(ClickWebtoButton::kFirstBackOffSeconds - 10);
    EXPECT_EQ(failures(), 1);
    game.seconds(45);
    worst = std::max(worst, runUntil([&] { return failures() >= 2; }));
    EXPECT_EQ(failures(), 2);
    EXPECT_LT(worst, 0.25) << "a frame waited for a download";
    EXPECT_TRUE(game.cacheFiles().empty());
    EXPECT_TRUE(b.buttonWebImage->overrideTexture.empty());
    EXPECT_FALSE(b.button->interactable);
    EXPECT_TRUE(b.isInvoking("OnShowWebButton"));
    if (std::string(f.path).ends_with(".gif")) {
      runUntil([&] { return game.world().logContains("Error Loading GIF"); });
      EXPECT_TRUE(game.world().logContains("Error Loading GIF"));
    }
  }
}

// The list comes over plain HTTP, so it may name any local file as a GIF. Loading such a file
// fails (or it is no GIF), and the cache then drops only a file it named itself.
TEST(PromoButton, AHostileListDeletesNothingButTheCachesOwnFiles) {
  struct Case {
    const char* name;
    std::string address;  // "$CACHE" stands for the cache folder
    std::string victim;   // a file that exists, relative to the cache folder
    bool dropped;         // whether the cache may delete it
  };
  const std::string gifAddress = "http://127.0.0.1:1/p.gif";  // nothing answers there
  const std::string ownFile = std::to_string(lookback::promo::cacheHash(gifAddress)) + ".gif";
  const std::vector<Case> cases{
      {"outside the data folder", "file://$CACHE/../../victim.gif", "../../victim.gif", false},
      {"in the data folder", "file://$CACHE/../victim.gif", "../victim.gif", false},
      {"in the cache, not named by it", "file://$CACHE/notes.gif", "notes.gif", false},
      {"through a folder of the cache", "file://$CACHE/x/../../victim.gif", "../victim.gif", false},
      {"its own damaged file", gifAddress, ownFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    lb::test::TempDir outer;
    const auto dataDir = outer.path / "home" / "data";
    PromoGame game("127.0.0.1:" + std::to_string(server.port()), true, dataDir);
    const std::string cache = game.cache().string();
    std::string address = c.address;
    if (const auto at = address.find("$CACHE"); at != std::string::npos)
      address.replace(at, 6, cache);
    const auto victim = (game.cache() / c.victim).lexically_normal();
    std::filesystem::create_directories(victim.parent_path());
    std::filesystem::create_directories(game.cache() / "x");
    { std::ofstream(victim) << "not a GIF, and not the cache's to delete"; }
    server.route(kListPath, TestHttpServer::ok(address + ";link;1"));
    game.restart();  // the host fetches the list again, now that it names the victim
    ASSERT_EQ(game.button().Pics, std::vector<std::string>{address});
    for (int i = 0; i < 3; ++i) game.seconds(30);
    EXPECT_TRUE(game.world().logContains("Error Loading GIF"));
    EXPECT_EQ(std::filesystem::exists(victim), !c.dropped) << victim;
  }
}

// Servers end their text with LF or CR LF, and lists get typed with blanks: each field of the
// body the host fetched is read without them, the last weight included.
TEST(PromoButton, ListBodiesEndingInLineEndsKeepTheirLastPromotion) {
  const char* bodies[] = {
      "p0;l0;2;p1;l1;1\n",
      "p0;l0;2;p1;l1;1\r\n",
      " p0 ; l0 ;2 ;\tp1;l1; 1 \r\n\r\n",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    TestHttpServer server;
    server.route(kListPath, TestHttpServer::ok(body));
    PromoGame game("127.0.0.1:" + std::to_string(server.port()));
    ClickWebtoButton& b = game.button();
    EXPECT_EQ(b.Pics, (std::vector<std::string>{"p0", "p1"}));
    EXPECT_EQ(b.Links, (std::vector<std::string>{"l0", "l1"}));
    EXPECT_EQ(b.Pros, (std::vector<int>{2, 1}));
    EXPECT_EQ(game.world().prefs().getInt("Pro1"), 1);
  }
}

// A GIF address that serves a still picture (or anything that is no GIF) fails for the player
// and for the cache alike; the address then rests, longer after each failure, instead of being
// fetched twice at every rotation.
TEST(PromoButton, AGifAddressThatServesAStillPictureRestsBetweenTries) {
  TestHttpServer server;
  server.route("/promo.gif", TestHttpServer::ok(promo_test::asText(makePng(4, 4, {9, 9, 9}))));
  const std::string address = server.url("/promo.gif");
  server.route(kListPath, TestHttpServer::ok(address + ";link;1"));
  PromoGame game("127.0.0.1:" + std::to_string(server.port()));
  game.seconds(1.2);
  game.frames(3);
  // The first showing asks twice (the player and the cache download), and counts once.
  EXPECT_EQ(server.requests("/promo.gif"), 2);
  EXPECT_TRUE(game.world().logContains("Error Loading GIF"));
  game.seconds(10 * 60);
  // Twenty rotations: one more try after 5 minutes, and the next not before 10 more.
  EXPECT_EQ(server.requests("/promo.gif"), 4);
  EXPECT_TRUE(game.trace.logStartsWith("promotion " + address));
  EXPECT_TRUE(game.cacheFiles().empty());
}

// With a relative data folder (and the fallback folder used without HOME) the cache still
// hands out "file://" addresses the downloader takes: from the second run on the pictures come
// from the cache, are shown, and are not fetched again.
TEST(PromoButton, ARelativeDataFolderServesFromTheCacheOnTheSecondRun) {
  for (const char* path : {"/p.png", "/p.gif"}) {
    SCOPED_TRACE(path);
    const bool gif = std::string(path).ends_with(".gif");
    TestHttpServer server;
    server.route("/p.png", TestHttpServer::ok(promo_test::asText(makePng(5, 4, {1, 2, 3}))));
    server.route("/p.gif",
                 TestHttpServer::ok(promo_test::asText(makeGif(4, 4, {{1, 2, 3}, {4, 5, 6}}, 10))));
    server.route(kListPath, TestHttpServer::ok(server.url(path) + ";link;1"));
    lb::test::TempDir work;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(work.path);
    {
      PromoGame game("127.0.0.1:" + std::to_string(server.port()), true, "d3");
      EXPECT_TRUE(game.cache().is_absolute()) << game.cache();
      game.seconds(1.2);
      game.frames(5);
      const int fetched = server.requests(path);
      EXPECT_EQ(fetched, gif ? 2 : 1);
      ASSERT_EQ(game.cacheFiles().size(), 1u);

      game.restart();  // the second run: the same list, the cache from the first
      ClickWebtoButton& b = game.button();
      game.seconds(1.2);
      game.frames(5);
      EXPECT_EQ(server.requests(path), fetched);
      if (gif) {
        ASSERT_NE(b.gifPlayer, nullptr);
        EXPECT_EQ(b.gifPlayer->fileName.rfind("file:///", 0), 0u) << b.gifPlayer->fileName;
        EXPECT_EQ(b.gifPlayer->state(), lb::GifPlayer::State::Ready);
      } else {
        EXPECT_FALSE(b.buttonWebImage->overrideTexture.empty());
        EXPECT_TRUE(b.button->interactable);
      }
      EXPECT_FALSE(game.world().logContains("Error Loading GIF"));
    }
    std::filesystem::current_path(before);
  }
}

// Pictures made to cost far more than their bytes: a 42-byte PNG whose text chunk declares
// 2 GB, and a GIF of seven 2048 x 2048 frames in a few kilobytes. Each is refused on the way in
// (nothing is shown, the player reports the load error) and the game's memory stays within
// 100 MB of showing a small picture. Measured in a child process, as the kernel counts it.
TEST(PromoButton, PictureBombsAreRefusedAndStayUnderAHundredMegabytes) {
  std::vector<uint8_t> pngBomb = makePng(1, 1, {1, 2, 3});
  pngBomb.resize(33);                                       // the signature and the header chunk
  const std::string_view tail("\x7F\xFF\xFF\xFFtEXta", 9);  // length, type, one byte
  pngBomb.insert(pngBomb.end(), tail.begin(), tail.end());
  ASSERT_EQ(pngBomb.size(), 42u);
  const std::vector<promo_test::Rgb> seven{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4},
                                           {5, 5, 5}, {6, 6, 6}, {7, 7, 7}};
  const auto gifBomb = makeGif(2048, 2048, seven, 10);
  ASSERT_LT(gifBomb.size(), 200u << 10);

  // Shows (or refuses) the one promotion at `path`; true when what happened is what is wanted.
  const auto show = [&](const std::string& path, bool refused) {
    return lb::test::peakKiBOfChild([&] {
      // The child serves the pictures itself: it is forked with this one thread only, so no lock
      // of a server thread of the parent can be left held in it. Its server is a few kilobytes
      // against the game's megabytes.
      TestHttpServer server;
      server.route("/small.png",
                   TestHttpServer::ok(promo_test::asText(makePng(64, 64, {9, 9, 9}))));
      server.route("/bomb.png", TestHttpServer::ok(promo_test::asText(pngBomb)));
      server.route("/bomb.gif", TestHttpServer::ok(promo_test::asText(gifBomb)));
      PromoGame game;
      game.message("OnGetPicLink", server.url(path) + ";link;1");
      game.seconds(1.2);
      game.frames(600);  // time enough to decode all seven frames at 48 rows a frame
      ClickWebtoButton& b = game.button();
      const bool shown = b.button->interactable ||
                         (b.gifPlayer && b.gifPlayer->state() == lb::GifPlayer::State::Ready);
      return shown != refused;
    });
  };
  const long base = show("/small.png", false);
  ASSERT_GT(base, 0);
  for (const char* bomb : {"/bomb.png", "/bomb.gif"}) {
    SCOPED_TRACE(bomb);
    const long peak = show(bomb, true);
    ASSERT_GT(peak, 0) << "the bomb was shown";
    EXPECT_LT(peak - base, 100L << 10)
        << "base " << base << " KiB, with the bomb " << peak << " KiB";
  }
}

// Where a flat colour landed in a frame: the box of the pixels within a few levels of it.
struct Ink {
  int count = 0, minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
  int width() const { return maxX - minX + 1; }
  int height() const { return maxY - minY + 1; }
};
Ink inkOf(const lb::ImageRGBA& f, promo_test::Rgb colour) {
  Ink k;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.width + x) * 4];
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - colour[c]) <= 6;
      if (!near) continue;
      ++k.count;
      k.minX = std::min(k.minX, x), k.maxX = std::max(k.maxX, x);
      k.minY = std::min(k.minY, y), k.maxY = std::max(k.maxY, y);
    }
  return k;
}

// A promotion picture of any shape is shown whole and undistorted inside its square window, in
// its own colours.
TEST(PromoButton, APictureKeepsItsShapeInsideItsWindow) {
  const promo_test::Rgb colour{20, 200, 240};
  struct Case {
    const char* name;
    int w, h;
  };
  for (const Case& c : {Case{"wide", 90, 30}, Case{"tall", 24, 72}, Case{"square", 40, 40}}) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    server.route("/p.png", TestHttpServer::ok(promo_test::asText(makePng(c.w, c.h, colour))));
    PromoGame game;
    ClickWebtoButton& b = game.button();
    game.message("OnGetTitleSuccess_picture", server.url("/p.png"));
    game.frames(3);
    ASSERT_EQ(b.buttonWebImage->overrideTexture.empty(), false);
    // Still: the button's wobble would tilt the picture's box.
    if (b.buttonAnim) b.buttonAnim->setInteger("AnimStatus", 0);
    game.frames(3);
    lb::SoftwareRenderer r;
    r.setErrorReporter([](const std::string&) {});
    lb::renderWorld(game.world(), r);
    const Ink k = inkOf(r.frame(), colour);
    ASSERT_GT(k.count, 100) << "the picture is not on screen in its colours";
    EXPECT_NEAR(static_cast<double>(k.width()) / k.height(), static_cast<double>(c.w) / c.h,
                0.08 * c.w / c.h);
    // It fills its window along its longer side: the window is as wide as it is tall.
    const lb::Object& window = b.buttonWebImage->object();
    const double windowPx =
        window.size().x * r.frame().height / game.world().find("/Canvas")->size().y;
    EXPECT_NEAR(std::max(k.width(), k.height()), windowPx, 0.1 * windowPx);
  }
}

// Over the menu's slide panels and dialogs the button stands aside: hidden, so that it neither
// shines above what the player is asked nor takes the taps meant for it; it comes back after.
TEST(PromoButton, StandsAsideWhileThePanelsAndDialogsOfTheMenuAreOpen) {
  TestHttpServer server;
  server.route("/p.png", TestHttpServer::ok(promo_test::asText(makePng(8, 8, {242, 182, 50}))));
  PromoGame game;
  ClickWebtoButton& b = game.button();
  game.message("OnGetTitleSuccess_picture", server.url("/p.png"));
  game.frames(3);
  ASSERT_TRUE(b.menuGroup->activeInHierarchy()) << "the promotion is on show";
  lb::Object* menu = game.world().find("/Canvas/UIStart");
  ASSERT_NE(menu, nullptr);
  struct Cover {
    const char* name;
    const char* open;  // an operation of a component on an object of the menu, and its undoing
    const char* path;
    const char* component;
    const char* close;
  };
  const Cover covers[] = {
      {"hero panel", "ClickHeroChoice", ".", "UIStart", "ClickHeroChoice"},
      {"story panel", "ClickStoryCollect", ".", "UIStart", "ClickStoryCollect"},
      {"quit dialog", "Ask", "Center/QuitDialog", "MenuConfirm", "No"},
      {"erase dialog", "Ask", "Center/ResetDialog", "MenuConfirm", "No"},
  };
  const auto call = [&](const Cover& c, const char* op) {
    lb::Object* o = std::string(c.path) == "." ? menu : menu->find(c.path);
    ASSERT_NE(o, nullptr);
    const lb::ClassInfo* want = lb::ClassRegistry::get().find(c.component);
    ASSERT_NE(want, nullptr);
    for (const auto& comp : o->components())
      if (comp->classInfo().isA(*want)) {
        ASSERT_TRUE(comp->callOp(op));
      }
  };
  for (const Cover& c : covers) {
    SCOPED_TRACE(c.name);
    call(c, c.open);
    game.frames(2);
    EXPECT_FALSE(b.menuGroup->activeInHierarchy()) << "shown over the " << c.name;
    EXPECT_FALSE(b.buttonWebImage->object().activeInHierarchy());
    game.frames(10);  // a slide panel is still moving for 0.2 s
    call(c, c.close);
    game.frames(10);
    EXPECT_TRUE(b.menuGroup->activeInHierarchy()) << "back once the " << c.name << " is closed";
  }
}

TEST(DesktopHost, NoServerOrAFailedListFetchLogsOneLineAndTheGameGoesOn) {
  {
    PromoGame game;
    EXPECT_TRUE(game.world().logContains("promotions: no promotion server set, none are shown"));
    EXPECT_EQ(game.trace.count("ev", "ev", "download"), 0);
  }
  TestHttpServer server;  // answers 404 for the list
  PromoGame game("127.0.0.1:" + std::to_string(server.port()));
  game.frames(30);
  EXPECT_EQ(server.requests(kListPath), 1);
  EXPECT_TRUE(game.trace.logStartsWith("promotions: cannot fetch the list http://127.0.0.1:"));
  EXPECT_TRUE(game.button().Pics.empty());
  EXPECT_NE(game.world().find("/Canvas/UIStart"), nullptr);
}

}  // namespace
