// libFuzzer entry point: any bytes as the file a GIF player is given, in a world of its own: the
// player reads it from the cache folder, decodes it a few rows a frame, reports ready or load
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  lb::registerEngineClasses();
  const auto file = dataDir() / "ImageCache" / "input.gif";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  lb::WorldSettings settings;
  settings.dataDir = dataDir();
  lb::World world(settings);
  world.setBeforeDeliver([&world] {
    if (world.downloaderStarted()) world.downloader().waitIdle();
  });
  lb::Object* o = world.createObject("Gif");
  auto* player = o->add<lb::GifPlayer>();
  int ready = 0, failed = 0;
  player->ready.subscribe([&] { ++ready; });
  player->loadError.subscribe([&] { ++failed; });
  player->autoPlay = true;
  player->rowBudget = 1 + static_cast<int>(size % 97);
  player->fileName = "file://" + file.string();
  player->initialise();
  for (int i = 0; i < 3000; ++i) {
    world.runFrame();
    const auto s = player->state();
    if (s == lb::GifPlayer::State::Failed) break;
    // Once ready, a few seconds of play walk through the frames.
    if (s == lb::GifPlayer::State::Ready && i > 200) break;
  }
  if (ready + failed > 1) __builtin_trap();
  if (player->state() == lb::GifPlayer::State::Failed &&
      (failed != 1 || player->lastError().empty()))
    __builtin_trap();
  if (player->state() == lb::GifPlayer::State::Ready &&
      (ready != 1 || player->frameIndex() >= player->frameCount()))
    __builtin_trap();
  return 0;
}
