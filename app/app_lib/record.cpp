#include "app/app_lib/record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

#include "app/app_lib/script_runner.h"
#include "engine/core/world.h"
#include "engine/net/image_codec.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"

namespace lb {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxSide = 4096;

bool fail(std::ostream* errors, const std::string& what) {
  if (errors) *errors << "record: " << what << "\n";
  return false;
}

// Frames of an earlier recording would otherwise outlast a shorter new one.
bool clearFrames(const fs::path& dir, std::ostream* errors) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec))
    return fail(errors, "cannot make the folder " + dir.string() + ": " + ec.message());
  static const std::regex frameName("[0-9]{4}\\.png");
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!std::regex_match(entry.path().filename().string(), frameName)) continue;
    fs::remove(entry.path(), ec);
    if (ec) return fail(errors, "cannot remove " + entry.path().string() + ": " + ec.message());
  }
  return !ec || fail(errors, "cannot read the folder " + dir.string() + ": " + ec.message());
}

int refuse(std::ostream* errors, const std::string& what) {
  fail(errors, what);
  return 2;
}

bool writeFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  fs::path partial = file;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(partial, file, ec);
  return !ec;
}

bool parseSize(const std::string& text, int* w, int* h) {
  int a = 0, b = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X'))
    return false;
  if (a <= 0 || b <= 0 || a > kMaxSide || b > kMaxSide) return false;
  *w = a;
  *h = b;
  return true;
}

}  // namespace

ImageRGBA opaqueFrame(ImageRGBA& frame) {
  for (std::size_t i = 0; i + 3 < frame.pixels.size(); i += 4) {
    uint8_t* p = &frame.pixels[i];
    if (p[3] == 255) continue;
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * p[3] + 127) / 255);
    p[3] = 255;
  }
  return frame;
}

ImageRGBA changedPixels(const ImageRGBA& previous, ImageRGBA& frame) {
  opaqueFrame(frame);
  ImageRGBA out = frame;
  if (previous.width != frame.width || previous.height != frame.height) return out;
  for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4)
    if (std::equal(&frame.pixels[i], &frame.pixels[i] + 4, &previous.pixels[i]))
      std::fill(&out.pixels[i], &out.pixels[i] + 4, 0);
  return out;
}

ImageRGBA scaleImage(const ImageRGBA& from, int width, int height) {
  ImageRGBA to;
  to.width = width;
  to.height = height;
  to.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  if (from.width <= 0 || from.height <= 0) return to;
  const double sx = static_cast<double>(from.width) / width;
  const double sy = static_cast<double>(from.height) / height;
  for (int y = 0; y < height; ++y) {
    const int y0 = static_cast<int>(y * sy);
    const int y1 = std::max(y0 + 1, std::min(from.height, static_cast<int>((y + 1) * sy)));
    for (int x = 0; x < width; ++x) {
      const int x0 = static_cast<int>(x * sx);
      const int x1 = std::max(x0 + 1, std::min(from.width, static_cast<int>((x + 1) * sx)));
      unsigned long sum[4] = {0, 0, 0, 0};
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
          const uint8_t* p = &from.pixels[(static_cast<std::size_t>(yy) * from.width + xx) * 4];
          for (int k = 0; k < 4; ++k) sum[k] += p[k];
        }
      const unsigned long n = static_cast<unsigned long>(x1 - x0) * (y1 - y0);
      uint8_t* q = &to.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int k = 0; k < 4; ++k) q[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
    }
  }
  return to;
}

int recordScript(const RecordOptions& options, int* written) {
  if (written) *written = 0;
  if (options.every < 1) return refuse(options.errors, "--every must be 1 or more");
  if (options.skip < 0) return refuse(options.errors, "--skip must be 0 or more");
  if (options.width < 1 || options.height < 1 || options.width > kMaxSide ||
      options.height > kMaxSide)
    return refuse(options.errors, "the size must be between 1x1 and 4096x4096");
  // The script is read and checked before an earlier recording is cleared away.
  std::ifstream in(options.script, std::ios::binary);
  if (!in) return refuse(options.errors, options.script.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = script::parse(text.str());
  if (const auto* e = std::get_if<script::ParseError>(&parsed))
    return refuse(options.errors,
                  options.script.string() + ":" + std::to_string(e->line) + ": " + e->message);
  if (!clearFrames(options.outDir, options.errors)) return 2;

  int count = 0;
  int64_t ran = 0;
  bool broken = false;
  SoftwareRenderer renderer;
  ImageRGBA previous;
  ScriptOptions run;
  run.errors = options.errors;
  run.resourceDir = options.resourceDir;
  run.afterFrame = [&](World& world) {
    const int64_t index = ran++ - options.skip;
    if (broken || index < 0 || index % options.every != 0) return;
    renderer.setErrorReporter([&world](const std::string& e) { world.error(e); });
    renderWorld(world, renderer);
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", count);
    const fs::path file = options.outDir / name;
    ImageRGBA frame = scaleImage(renderer.frame(), options.width, options.height);
    const std::vector<uint8_t> png =
        encodePng(count == 0 ? opaqueFrame(frame) : changedPixels(previous, frame));
    previous = std::move(frame);
    if (png.empty() || !writeFile(file, png)) {
      broken = true;
      fail(options.errors, "cannot write " + file.string());
      return;
    }
    ++count;
  };
  const int status = runScript(std::get<script::Script>(parsed), run);
  if (written) *written = count;
  if (broken) return 2;
  if (count == 0 && status == 0) fail(options.errors, "the script ran no frames");
  return status;
}

int recordCommand(const std::vector<std::string>& args, std::ostream& errors) {
  RecordOptions o;
  o.errors = &errors;
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--every" || a == "--skip") {
      char* end = nullptr;
      const long n = hasValue ? std::strtol(args[i + 1].c_str(), &end, 10) : -1;
      const long least = a == "--every" ? 1 : 0;
      if (!hasValue || *end != '\0' || n < least || n > 1000000)
        return refuse(&errors, a + " needs a whole number from " + std::to_string(least));
      (a == "--every" ? o.every : o.skip) = static_cast<int>(n);
      ++i;
    } else if (a == "--size") {
      if (!hasValue || !parseSize(args[i + 1], &o.width, &o.height))
        return refuse(&errors, "--size needs WxH, for example 180x320");
      ++i;
    } else if (a == "--resources") {
      if (!hasValue) return refuse(&errors, "--resources needs a folder");
      o.resourceDir = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      return refuse(&errors, "unknown option " + a);
    } else {
      plain.push_back(a);
    }
  }
  if (plain.size() != 2) return refuse(&errors, "record needs SCRIPT and OUTDIR");
  o.script = plain[0];
  o.outDir = plain[1];
  int written = 0;
  const int status = recordScript(o, &written);
  if (status != 2) errors << "record: " << written << " frames in " << o.outDir.string() << "\n";
  return status;
}

}  // namespace lb
