// The promotion button given pictures made to cost far more than their bytes, each from its
// cache file as on a second showing (the same decoding as a fresh download): a small PNG for
// comparison, a 42-byte PNG whose text chunk declares 2 GB, ten different 2048 x 2048 pictures
// shown one after another, and a GIF of seven 2048 x 2048 frames.
// The game runs as in a window (a download never holds a frame); each case runs in a child
// process of its own, and reports the longest frame and the child's peak memory.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_lib/game_app.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/net/image_codec.h"
#include "game/promo/click_webto_button.h"
#include "game/promo/promo_list.h"

namespace {

namespace fs = std::filesystem;

int writeToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// Frames of one colour each, filling the whole screen.
std::vector<uint8_t> flatGif(int width, int height, int frames) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writeToVector, &error);
  EGifSetGifVersion(gif, true);
  GifColorType colours[2] = {{0, 0, 0}, {200, 100, 50}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, width, height, 1, 0, map);
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  for (int f = 0; f < frames; ++f) {
    const GifByteType gce[4] = {0, 10, 0, 0};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::fill(row.begin(), row.end(), static_cast<GifPixelType>(f % 2));
    for (int y = 0; y < height; ++y) EGifPutLine(gif, row.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

std::vector<uint8_t> pictureOf(const std::string& kind) {
  lb::ImageRGBA small{64, 64, std::vector<uint8_t>(64 * 64 * 4, 200)};
  std::vector<uint8_t> png = lb::encodePng(small);
  if (kind == "small") return png;
  if (kind == "png") {
    png.resize(33);  // the signature and the header chunk, then a chunk that declares 2 GB
    const std::string tail("\x7F\xFF\xFF\xFFtEXta", 9);
    png.insert(png.end(), tail.begin(), tail.end());
    return png;
  }
  return flatGif(2048, 2048, 7);
}

fs::path benchFolder() {
  const fs::path data = fs::temp_directory_path() / ("bomb-bench-" + std::to_string(getpid()));
  fs::create_directories(data / "ImageCache");
  return data;
}

void writeCacheFile(const fs::path& data, const std::string& name,
                    const std::vector<uint8_t>& bytes) {
  std::ofstream(data / "ImageCache" / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The game as in a window (a download never holds a frame) on a data folder of its own; it
// keeps the longest frame it ran.
class WindowedGame {
 public:
  explicit WindowedGame(const fs::path& data) : app_(optionsFor(data), nullptr) {
    app_.boot();
    for (int i = 0; i < 3; ++i) app_.world().runFrame(1.0 / 30);
  }
  void message(const std::string& op, const std::string& text) {
    app_.world().deliverHostMessage("WebButton", op, text, true);
  }
  void frames(int n, int sleepMs) {
    for (int i = 0; i < n; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      app_.world().runFrame(1.0 / 30);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
      worst_ = std::max(worst_, took.count());
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
  }
  double worst() const { return worst_; }

 private:
  static lb::AppOptions optionsFor(const fs::path& data) {
    lb::AppOptions options;
    options.world.deterministic = false;
    options.world.dataDir = data;
    options.world.resourceDir = lb::defaultResourceDir();
    options.world.artDir = options.world.resourceDir / "art";
    return options;
  }
  lb::GameApp app_;
  double worst_ = 0;
};

// Ten different still pictures of 2048 x 2048, each shown in turn from its cache file: what the
// texture store holds once they have all been on show.
double showTenPictures() {
  const fs::path data = benchFolder();
  std::vector<std::string> addresses;
  for (int i = 0; i < 10; ++i) {
    const std::string address = "http://127.0.0.1:1/still" + std::to_string(i) + ".png";
    lb::ImageRGBA picture{2048, 2048,
                          std::vector<uint8_t>(2048u * 2048u * 4, static_cast<uint8_t>(20 * i))};
    writeCacheFile(data, std::to_string(lookback::promo::cacheHash(address)),
                   lb::encodePng(picture));
    addresses.push_back(address);
  }
  double worst = 0;
  {
    WindowedGame game(data);
    for (const auto& address : addresses) {
      game.message("OnGetTitleSuccess_picture", address);
      game.frames(30, 2);
    }
    worst = game.worst();
  }
  fs::remove_all(data);
  return worst;
}

// Runs in the child: shows the picture and returns the longest frame in milliseconds.
double showOnce(const std::string& kind) {
  if (kind == "ten") return showTenPictures();
  const fs::path data = benchFolder();
  const bool gif = kind == "gif";
  const std::string address = std::string("http://127.0.0.1:1/bomb") + (gif ? ".gif" : ".png");
  writeCacheFile(data, std::to_string(lookback::promo::cacheHash(address)) + (gif ? ".gif" : ""),
                 pictureOf(kind));
  double worst = 0;
  {
    WindowedGame game(data);
    game.message("OnGetPicLink", address + ";link;1");
    // Twenty seconds of play: the first showing comes after one, and every frame of the GIF
    // has been decoded and shown by the end.
    game.frames(600, 1);
    worst = game.worst();
  }
  fs::remove_all(data);
  return worst;
}

void BM_ShowPicture(benchmark::State& state, const std::string& kind) {
  for (auto _ : state) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) state.SkipWithError("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      const double worst = showOnce(kind);
      (void)!write(pipeFds[1], &worst, sizeof worst);
      _exit(0);
    }
    close(pipeFds[1]);
    double worst = -1;
    (void)!read(pipeFds[0], &worst, sizeof worst);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    state.SetIterationTime(worst / 1000.0);
    state.counters["worst_frame_ms"] = worst;
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
}

BENCHMARK_CAPTURE(BM_ShowPicture, small_png, std::string("small"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowPicture, png_chunk_2GB, std::string("png"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowPicture, ten_pngs_2048x2048_in_turn, std::string("ten"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowPicture, gif_7x2048x2048, std::string("gif"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
