// libFuzzer entry point: any bytes as the file a GIF player is given, in a world of its own: the
// player reads it from the cache folder, decodes it, reports ready or load
// error, and plays the frames it got through the texture store.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/media/gif/gif_player.h"

namespace {
const std::filesystem::path& dataDir() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("gif-player-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(d / "ImageCache");
    return d;
  }();
  return dir;
}

// One world and one player serve every input, as the promotion button's player is given one GIF
// after another (making a world, its downloader thread included, costs more than most inputs).
struct Stage {
  lb::World* world = nullptr;
  lb::GifPlayer* player = nullptr;
  int ready = 0, failed = 0;
};

Stage& stage() {
  static Stage* s = [] {
    lb::registerEngineClasses();
    lb::WorldSettings settings;
    settings.dataDir = dataDir();
    // Not deterministic: there a picture is decoded whole with its download, and the main
    // thread's decoding a step a frame is what this target is for.
    settings.deterministic = false;
    auto* st = new Stage;
    st->world = new lb::World(settings);
    lb::World* w = st->world;
    w->setBeforeDeliver([w] {
      if (w->downloaderStarted()) w->downloader().waitIdle();
    });
    st->player = w->createObject("Gif")->add<lb::GifPlayer>();
    st->player->ready.subscribe([st] { ++st->ready; });
    st->player->loadError.subscribe([st] { ++st->failed; });
    st->player->autoPlay = true;
    return st;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Stage& st = stage();
  lb::World& world = *st.world;
  lb::GifPlayer* player = st.player;
  const auto file = dataDir() / "ImageCache" / "input.gif";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  st.ready = st.failed = 0;
  // The main thread decodes, within a budget that varies with the input (0: one row a frame).
  player->threadedDecoder = false;
  player->decodeBudgetMs = static_cast<float>(size % 3);
  player->fileName = "file://" + file.string();
  player->initialise();
  // Long enough to decode small pictures and play a few seconds of them; a large one is left
  // half decoded for the next input's initialise to drop.
  for (int i = 0, readyAt = -1; i < 300; ++i) {
    world.runFrame();
    const auto s = player->state();
    if (s == lb::GifPlayer::State::Failed) break;
    if (s == lb::GifPlayer::State::Ready && readyAt < 0) readyAt = i;
    if (readyAt >= 0 && i - readyAt > 90) break;
  }
  if (st.ready + st.failed > 1) __builtin_trap();
  if (player->state() == lb::GifPlayer::State::Failed &&
      (st.failed != 1 || player->lastError().empty()))
    __builtin_trap();
  if (player->state() == lb::GifPlayer::State::Ready &&
      (st.ready != 1 || player->frameIndex() >= player->frameCount()))
    __builtin_trap();
  return 0;
}
