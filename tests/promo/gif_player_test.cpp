#include "engine/media/gif/gif_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "tests/net/test_http_server.h"
#include "tests/promo/test_media.h"
#include "tests/support/temp_dir.h"

namespace {

using lb::GifPlayer;
using promo_test::makeGif;

// A bare world with one player; in a deterministic one downloads hold the next frame as in
// scripts, in the other they come when they are done, as in a window.
class PlayerWorld {
 public:
  explicit PlayerWorld(bool deterministic = true) {
    lb::registerEngineClasses();
    lb::WorldSettings s;
    s.dataDir = data.path;
    s.deterministic = deterministic;
    std::filesystem::create_directories(cacheDir());
    world = std::make_unique<lb::World>(s);
    if (deterministic) {
      world->setBeforeDeliver([this] {
        if (world->downloaderStarted()) world->downloader().waitIdle();
      });
    }
    lb::Object* o = world->createObject("Gif");
    player = o->add<GifPlayer>();
    player->ready.subscribe([this] { ++readyCount; });
    player->loadError.subscribe([this] { ++errorCount; });
  }
  std::filesystem::path cacheDir() const { return data.path / "ImageCache"; }
  void load(const std::string& file) {
    player->fileName = file;
    player->initialise();
  }
  // Runs frames until the player is ready or failed; returns how many it took.
  int settle(int max = 400) {
    for (int i = 1; i <= max; ++i) {
      world->runFrame();
      if (player->state() == GifPlayer::State::Ready || player->state() == GifPlayer::State::Failed)
        return i;
    }
    return -1;
  }
  const lb::Texture* shown() {
    const auto& name = player->object().get<lb::Image>()->overrideTexture;
    return name.empty() ? nullptr : world->textures().get(name);
  }

  lb::test::TempDir data;
  std::unique_ptr<lb::World> world;
  GifPlayer* player = nullptr;
  int readyCount = 0, errorCount = 0;
};

TEST(GifPlayer, PlaysALocalFileFrameByFrame) {
  PlayerWorld w;
  const auto file = w.cacheDir() / "anim.gif";
  promo_test::writeFile(file, makeGif(6, 4, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 10));
  w.player->autoPlay = true;
  w.load("file://" + file.string());
  ASSERT_GT(w.settle(), 0);
  EXPECT_EQ(w.readyCount, 1);
  EXPECT_EQ(w.errorCount, 0);
  EXPECT_EQ(w.player->frameCount(), 3);
  EXPECT_TRUE(w.player->playing());
  // Each frame stays 100 ms (three frames at 30 per second), then the next one is shown, and the
  // animation starts over after the last.
  std::vector<int> seen;
  for (int i = 0; i < 12; ++i) {
    const lb::Texture* t = w.shown();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->image.width, 6);
    const uint8_t* px = t->image.pixels.data();
    seen.push_back(px[0] == 255 ? 0 : px[1] == 255 ? 1 : 2);
    w.world->runFrame();
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0, 0}));
}

TEST(GifPlayer, WithoutAutoPlayWaitsForPlay) {
  PlayerWorld w;
  lb::test::TestHttpServer server;
  server.route("/a.gif", lb::test::TestHttpServer::ok(
                             promo_test::asText(makeGif(2, 2, {{1, 1, 1}, {2, 2, 2}}, 5))));
  w.load(server.url("/a.gif"));
  ASSERT_GT(w.settle(), 0);
  EXPECT_FALSE(w.player->playing());
  w.world->runFrame();
  w.world->runFrame();
  EXPECT_EQ(w.player->frameIndex(), 0);
  w.player->play();
  w.world->runFrame();
  w.world->runFrame();
  EXPECT_EQ(w.player->frameIndex(), 1);
}

// Where the platform has a worker, the picture is decoded there and the main thread never steps
// through it; in a deterministic world it is decoded whole before it is delivered; a player told
// to decode on the main thread does it within its time budget of each frame, so a budget of 0
// decodes one row a frame and a picture of two frames of 64 rows takes 128 frames.
TEST(GifPlayer, DecodesBesideTheMainThreadOrWithinABudgetOfEachFrame) {
  struct Case {
    const char* name;
    bool deterministic;
    bool threaded;
    bool stepsOnTheMainThread;
  };
  const Case cases[] = {
      {"deterministic", true, false, false},
      {"a worker", false, true, false},
      {"the main thread", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerWorld w(c.deterministic);
    const auto file = w.cacheDir() / "big.gif";
    promo_test::writeFile(file, makeGif(64, 64, {{10, 20, 30}, {40, 50, 60}}, 10));
    w.player->threadedDecoder = c.threaded;
    w.player->decodeBudgetMs = 0;
    w.load("file://" + file.string());
    int frames = 0, decodingFrames = 0;
    while (w.player->state() != GifPlayer::State::Ready && frames < 2000) {
      w.world->runFrame();
      if (w.player->state() == GifPlayer::State::Decoding) ++decodingFrames;
      if (w.player->state() == GifPlayer::State::Loading)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++frames;
    }
    ASSERT_EQ(w.player->state(), GifPlayer::State::Ready) << w.player->lastError();
    EXPECT_EQ(w.player->frameCount(), 2);
    ASSERT_NE(w.shown(), nullptr);
    EXPECT_EQ(w.shown()->image.pixels[0], 10);
    if (c.stepsOnTheMainThread) {
      EXPECT_GE(decodingFrames, 2 * 64 - 1);
    } else {
      EXPECT_EQ(decodingFrames, 0);
    }
    if (c.deterministic) {
      EXPECT_EQ(frames, 1);
    }
  }
}

TEST(GifPlayer, UnreadableInputSendsTheLoadErrorOnce) {
  PlayerWorld w;
  lb::test::TestHttpServer server;
  const auto good = makeGif(16, 16, {{1, 2, 3}, {4, 5, 6}}, 10);
  const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  promo_test::writeFile(w.cacheDir() / "text.gif", {'h', 'e', 'l', 'l', 'o'});
  promo_test::writeFile(w.cacheDir() / "cut.gif", cut);
  promo_test::writeFile(w.cacheDir() / "empty.gif", {});
  promo_test::writeFile(w.data.path / "outside.gif", good);
  server.route("/gone.gif", lb::test::TestHttpServer::status(404, "Not Found"));
  struct Case {
    const char* name;
    std::string file;
  };
  const std::vector<Case> cases{
      {"text", "file://" + (w.cacheDir() / "text.gif").string()},
      {"cut short", "file://" + (w.cacheDir() / "cut.gif").string()},
      {"empty", "file://" + (w.cacheDir() / "empty.gif").string()},
      {"missing", "file://" + (w.cacheDir() / "none.gif").string()},
      {"outside the cache", "file://" + (w.data.path / "outside.gif").string()},
      {"http 404", server.url("/gone.gif")},
      {"not an address", "ftp://127.0.0.1/x.gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.errorCount = w.readyCount = 0;
    w.load(c.file);
    EXPECT_GT(w.settle(), 0);
    EXPECT_EQ(w.player->state(), GifPlayer::State::Failed);
    EXPECT_FALSE(w.player->lastError().empty());
    EXPECT_EQ(w.errorCount, 1);
    EXPECT_EQ(w.readyCount, 0);
    EXPECT_EQ(w.shown(), nullptr);
    EXPECT_TRUE(w.world->logContains("GIF " + c.file + ": " + w.player->lastError()));
  }
}

TEST(GifPlayer, InitialisingAgainDropsTheEarlierLoad) {
  PlayerWorld w;
  promo_test::writeFile(w.cacheDir() / "a.gif", makeGif(3, 3, {{9, 9, 9}}, 10));
  promo_test::writeFile(w.cacheDir() / "b.gif", makeGif(5, 5, {{7, 7, 7}}, 10));
  w.load("file://" + (w.cacheDir() / "a.gif").string());
  w.load("file://" + (w.cacheDir() / "b.gif").string());
  ASSERT_GT(w.settle(), 0);
  w.world->runFrame();
  EXPECT_EQ(w.readyCount, 1);
  EXPECT_EQ(w.player->width(), 5);
  EXPECT_EQ(w.shown()->image.width, 5);
}

// The promotion button gives its player one GIF after another: the frames of the earlier one
// are freed from the texture store, not kept beside the new ones.
TEST(GifPlayer, InitialisingAgainFreesTheFramesOfTheEarlierPicture) {
  PlayerWorld w;
  promo_test::writeFile(w.cacheDir() / "three.gif",
                        makeGif(8, 8, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, 10));
  promo_test::writeFile(w.cacheDir() / "one.gif", makeGif(4, 4, {{7, 7, 7}}, 10));
  w.player->autoPlay = true;
  w.load("file://" + (w.cacheDir() / "three.gif").string());
  ASSERT_GT(w.settle(), 0);
  for (int i = 0; i < 12; ++i) w.world->runFrame();  // every frame has been on show
  for (int i = 0; i < 3; ++i)
    ASSERT_FALSE(w.world->textures().get(w.player->frameTexture(i))->image.pixels.empty()) << i;
  w.load("file://" + (w.cacheDir() / "one.gif").string());
  ASSERT_GT(w.settle(), 0);
  EXPECT_EQ(w.shown()->image.width, 4);
  for (int i = 1; i < 3; ++i) {
    const lb::Texture* t = w.world->textures().get(w.player->frameTexture(i));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->image.pixels.empty()) << "frame " << i << " of the earlier GIF is still kept";
  }
}

}  // namespace
