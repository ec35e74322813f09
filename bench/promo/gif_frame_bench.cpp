// What a GIF costs the main thread, frame by frame, while a player reads it: a hostile GIF
// (frames of 65,535 x 64 pixels on a screen of one pixel, which pass the limits of the screen
// and of each frame) and a heavy one within every limit (six frames of 1024 x 1024). Each is
// read by a player that decodes on the download's worker, and by one that decodes on the main
// thread within its budget of 4 ms a frame (as the page, which has no other thread, does). The
// world runs as in a window; the counters are the longest frame, the longest frame that only
// decoded, and the frames until the player was ready or gave up.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/media/gif/gif_player.h"

namespace {

namespace fs = std::filesystem;

int writeToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// `frames` frames of one colour, each `width` x `height`, on a screen of that size or of 1 x 1.
// One frame is encoded and its bytes repeated: every frame decodes alike.
std::vector<uint8_t> gifOf(int width, int height, int frames, bool tinyScreen) {
  std::vector<uint8_t> one;
  int error = 0;
  GifFileType* gif = EGifOpen(&one, writeToVector, &error);
  EGifSetGifVersion(gif, true);
  GifColorType colours[2] = {{0, 0, 0}, {200, 100, 50}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, tinyScreen ? 1 : width, tinyScreen ? 1 : height, 1, 0, map);
  const GifByteType gce[4] = {0, 10, 0, 0};
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> row(static_cast<std::size_t>(width), 1);
  for (int y = 0; y < height; ++y) EGifPutLine(gif, row.data(), width);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  // Header, screen and colour table; then the frame (its control block, descriptor and data);
  // then the trailer.
  const std::size_t head = 13 + 3 * (2u << (one[10] & 7));
  std::vector<uint8_t> out(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(head));
  for (int f = 0; f < frames; ++f)
    out.insert(out.end(), one.begin() + static_cast<std::ptrdiff_t>(head), one.end() - 1);
  out.push_back(0x3B);
  return out;
}

void BM_GifFrames(benchmark::State& state, bool hostile, bool threaded) {
  lb::registerEngineClasses();
  const fs::path data = fs::temp_directory_path() / ("gif-frame-bench-" + std::to_string(getpid()));
  fs::create_directories(data / "ImageCache");
  const auto file = data / "ImageCache" / "bench.gif";
  const auto bytes = hostile ? gifOf(65535, 64, 1000, true) : gifOf(1024, 1024, 6, false);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  double worst = 0, worstStep = 0, frames = 0, failed = 0;
  for (auto _ : state) {
    lb::WorldSettings settings;
    settings.deterministic = false;
    settings.dataDir = data;
    lb::World world(settings);
    lb::GifPlayer* player = world.createObject("Gif")->add<lb::GifPlayer>();
    player->threadedDecoder = threaded;
    player->fileName = "file://" + file.string();
    player->initialise();
    worst = worstStep = 0;
    int n = 0;
    for (; n < 3000; ++n) {
      const auto before = player->state();
      const auto t0 = std::chrono::steady_clock::now();
      world.runFrame(1.0 / 30);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
      worst = std::max(worst, took.count());
      const auto s = player->state();
      // A frame that only decodes: neither the one the bytes arrive in nor the one that hands
      // the first picture to the texture store.
      if (before == s && s == lb::GifPlayer::State::Decoding)
        worstStep = std::max(worstStep, took.count());
      if (s == lb::GifPlayer::State::Ready || s == lb::GifPlayer::State::Failed) {
        failed = s == lb::GifPlayer::State::Failed;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frames = n + 1;
  }
  state.counters["longest_frame_ms"] = worst;
  state.counters["longest_decoding_frame_ms"] = worstStep;
  state.counters["frames_until_done"] = frames;
  state.counters["gave_up"] = failed;
  fs::remove_all(data);
}

BENCHMARK_CAPTURE(BM_GifFrames, hostile_1000x65535x64_worker, true, true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifFrames, hostile_1000x65535x64_main_thread_4ms, true, false)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifFrames, heavy_6x1024x1024_worker, false, true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifFrames, heavy_6x1024x1024_main_thread_4ms, false, false)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
