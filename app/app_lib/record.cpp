/*
 * Turns a run of a scenario script into a folder of numbered PNG frames, most of them holding just
 * the pixels that changed. recordCommand fills a RecordOptions from the command line; recordScript
 * checks it, loads the script, clears old frames and then runs the script with a hook called after
 * a frame. The hook draws, scales and flattens the frames it keeps, and either writes them at once
 * or, when a palette is wanted, holds them until the run is over and shareColours has recoloured
 * them. Both ways end in writeFrame, which needs the frames in order, since it compares with the
 * one before.
 */
#include "app/app_lib/record.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

#include "app/app_lib/flags.h"
#include "app/app_lib/script_runner.h"
#include "engine/core/world.h"
#include "engine/net/image_codec.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"

namespace lb {

namespace {

namespace fs = std::filesystem;

// Bounds the sides in both parseSize and recordScript, so the command line and a direct caller
// meet the same limit.
constexpr int kMaxSide = 4096;

// Returns false so that a bool function can report and leave in one statement; with no stream the
// message is dropped.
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
  // regex_match needs the whole name to fit, so "0012.png" goes while "12.png" or "notes.txt"
  // stays in the folder.
  static const std::regex frameName("[0-9]{4}\\.png");
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!std::regex_match(entry.path().filename().string(), frameName)) continue;
    fs::remove(entry.path(), ec);
    if (ec) return fail(errors, "cannot remove " + entry.path().string() + ": " + ec.message());
  }
  // A folder that cannot be opened gives a loop of no turns with ec still set by the iterator, so
  // that failure is caught here.
  return !ec || fail(errors, "cannot read the folder " + dir.string() + ": " + ec.message());
}

// Reports like fail but gives status 2, the value for unusable options, script or folder.
int refuse(std::ostream* errors, const std::string& what) {
  fail(errors, what);
  return 2;
}

// The bytes go to a ".partial" file beside the target, which then takes the target's name, so a
// write that fails part-way does not leave a cut-off PNG under the final name.
bool writeFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  fs::path partial = file;
  partial += ".partial";
  {
    // The inner block closes the stream before the rename below.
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
  // Exactly three conversions must succeed: "180x320" gives 3, "180x" gives 2, and "180x320p"
  // gives 4 because `extra` catches the trailing character.
  if (std::sscanf(text.c_str(), "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X'))
    return false;
  if (a <= 0 || b <= 0 || a > kMaxSide || b > kMaxSide) return false;
  *w = a;
  *h = b;
  return true;
}

}  // namespace

// Multiplies each colour by its alpha, rounding to nearest: 200 at alpha 128 becomes (25600 + 127)
// / 255 = 100. The alpha byte is replaced last because the three colours still need it.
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
  // Flattens the caller's frame too, so the caller can keep it as the next `previous`; equality
  // below compares all four bytes and so expects both pictures to be opaque.
  opaqueFrame(frame);
  ImageRGBA out = frame;
  // With another size the same offset is another place in the picture, so the frame is given
  // whole.
  if (previous.width != frame.width || previous.height != frame.height) return out;
  for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4)
    if (std::equal(&frame.pixels[i], &frame.pixels[i] + 4, &previous.pixels[i]))
      std::fill(&out.pixels[i], &out.pixels[i] + 4, 0);
  return out;
}

namespace {

// Colours are gathered at 5 bits a channel: 32768 bins, each with the sum of its pixels.
struct Bin {
  // The sums keep the full 8-bit values, so a mean taken from them is finer than the 5-bit bins;
  // 64 bits leave room for many frames.
  uint64_t count = 0, r = 0, g = 0, b = 0;
};
// Red takes the top five bits, then green, then blue: (200, 100, 50) gives 25, 12 and 6, so bin
// 25600 + 384 + 6 = 25990.
int binOf(const uint8_t* p) {
  return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3);
}

struct Box {
  std::vector<int> bins;  // non-empty bins
  // Both are set by measure() and go stale when `bins` changes, so it must be called again after a
  // split.
  int spread = 0, channel = 0;
};

// Undoes binOf for channel c (0 red, 1 green, 2 blue): bin 25990 with c = 1 gives 12.
int channelOf(int bin, int c) {
  return (bin >> (10 - 5 * c)) & 31;
}

void measure(Box& box) {
  // Starting below zero lets a box with a single bin get spread 0, while an empty box stays at -1.
  // On a tie the earlier channel wins.
  box.spread = -1;
  for (int c = 0; c < 3; ++c) {
    int lo = 31, hi = 0;
    for (int b : box.bins) {
      lo = std::min(lo, channelOf(b, c));
      hi = std::max(hi, channelOf(b, c));
    }
    if (hi - lo > box.spread) {
      box.spread = hi - lo;
      box.channel = c;
    }
  }
}

}  // namespace

// Counts the colours of all frames together, splits them into boxes, then repaints each pixel with
// the mean of the box its bin fell in. Alpha is neither read nor changed.
void shareColours(std::vector<ImageRGBA>& frames, int colours) {
  if (colours < 1 || frames.empty()) return;
  std::vector<Bin> bins(32768);
  for (const ImageRGBA& f : frames)
    for (std::size_t i = 0; i + 3 < f.pixels.size(); i += 4) {
      Bin& bin = bins[static_cast<std::size_t>(binOf(&f.pixels[i]))];
      ++bin.count;
      bin.r += f.pixels[i];
      bin.g += f.pixels[i + 1];
      bin.b += f.pixels[i + 2];
    }
  std::vector<Box> boxes(1);
  for (int b = 0; b < 32768; ++b)
    if (bins[static_cast<std::size_t>(b)].count) boxes[0].bins.push_back(b);
  measure(boxes[0]);
  while (static_cast<int>(boxes.size()) < colours) {
    // The box whose colours spread widest is split in two.
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& a, const Box& b) { return a.spread < b.spread; });
    // The widest box having no spread means no box holds two different bins, so the palette ends
    // up smaller than asked. Splitting such a box would leave one half empty.
    if (widest->spread <= 0) break;
    Box& box = *widest;
    const int c = box.channel;
    std::sort(box.bins.begin(), box.bins.end(),
              [c](int a, int b) { return channelOf(a, c) < channelOf(b, c); });
    // Cut half-way across the spread, so a colour few pixels have (a purple robe in a grey
    // street) is not folded into the many around it.
    const int lo = channelOf(box.bins.front(), c), hi = channelOf(box.bins.back(), c);
    // Red values 2, 4, 5 and 20 have their middle at 11, so the cut is 3 and 20 gets its own box.
    // Starting at 1 keeps the lower half filled; the last bin lies above the middle, which keeps
    // the upper half filled.
    std::size_t cut = 1;
    while (cut < box.bins.size() && channelOf(box.bins[cut], c) <= (lo + hi) / 2) ++cut;
    Box upper;
    upper.bins.assign(box.bins.begin() + static_cast<std::ptrdiff_t>(cut), box.bins.end());
    box.bins.resize(cut);
    measure(box);
    measure(upper);
    // Must come last: growing the vector can move the boxes and leave `box` and `widest` dangling.
    boxes.push_back(std::move(upper));
  }
  // Each box's colour is the mean of its pixels; each bin takes its box's colour.
  std::vector<std::array<uint8_t, 3>> colourOfBin(32768);
  for (const Box& box : boxes) {
    uint64_t n = 0, r = 0, g = 0, b = 0;
    for (int i : box.bins) {
      const Bin& bin = bins[static_cast<std::size_t>(i)];
      n += bin.count;
      r += bin.r;
      g += bin.g;
      b += bin.b;
    }
    // Adding n / 2 rounds to nearest: a sum of 7 over 2 pixels gives 4.
    const std::array<uint8_t, 3> mean{static_cast<uint8_t>((r + n / 2) / n),
                                      static_cast<uint8_t>((g + n / 2) / n),
                                      static_cast<uint8_t>((b + n / 2) / n)};
    for (int i : box.bins) colourOfBin[static_cast<std::size_t>(i)] = mean;
  }
  // The pixels still have the colours they were counted with, so binOf finds the same bins as in
  // the first pass.
  for (ImageRGBA& f : frames)
    for (std::size_t i = 0; i + 3 < f.pixels.size(); i += 4) {
      const auto& c = colourOfBin[static_cast<std::size_t>(binOf(&f.pixels[i]))];
      std::copy(c.begin(), c.end(), &f.pixels[i]);
    }
}

ImageRGBA scaleImage(const ImageRGBA& from, int width, int height) {
  ImageRGBA to;
  to.width = width;
  to.height = height;
  to.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  // An empty source gives a fully clear picture of the size asked for.
  if (from.width <= 0 || from.height <= 0) return to;
  const double sx = static_cast<double>(from.width) / width;
  const double sy = static_cast<double>(from.height) / height;
  for (int y = 0; y < height; ++y) {
    const int y0 = static_cast<int>(y * sy);
    // Shrinking 5 rows to 2 takes rows 0-1 and then 2-4, so neighbouring ranges meet without
    // overlap. When enlarging, the range could be empty, and y0 + 1 keeps one row in it, which
    // also keeps n below above zero.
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
  // Set before the checks, so a refused call also reports 0 files.
  if (written) *written = 0;
  if (options.every < 1) return refuse(options.errors, "--every must be 1 or more");
  if (options.skip < 0) return refuse(options.errors, "--skip must be 0 or more");
  if (options.colours < 0 || options.colours > 256)
    return refuse(options.errors, "--colours must be from 2 to 256");
  if (options.width < 1 || options.height < 1 || options.width > kMaxSide ||
      options.height > kMaxSide)
    return refuse(options.errors, "the size must be between 1x1 and 4096x4096");
  // The script is read and checked before an earlier recording is cleared away.
  std::ostringstream why;
  const auto text = loadScript(options.script, &why);
  if (!text) {
    // The final newline is taken off because fail() adds its own.
    std::string said = why.str();
    if (!said.empty() && said.back() == '\n') said.pop_back();
    return refuse(options.errors, said);
  }
  if (!clearFrames(options.outDir, options.errors)) return 2;

  // `count` numbers the next file and `ran` counts the frames run, kept or not. Once `broken` is
  // set the hook does nothing more, though the script itself runs on.
  int count = 0;
  int64_t ran = 0;
  bool broken = false;
  SoftwareRenderer renderer;
  ImageRGBA previous;
  std::vector<ImageRGBA> kept;
  // Writes a frame (opaque) as the pixels that changed since the one written before it.
  const auto writeFrame = [&](const fs::path& file, ImageRGBA& frame) {
    // With no previous picture the first frame is encoded whole; later ones go through
    // changedPixels.
    const std::vector<uint8_t> png =
        encodePng(previous.pixels.empty() ? frame : changedPixels(previous, frame));
    // Keeps the full picture, not the cleared one just encoded, because the next frame is compared
    // with what a player would be showing by then.
    previous = frame;
    if (png.empty() || !writeFile(file, png)) {
      broken = true;
      fail(options.errors, "cannot write " + file.string());
      return false;
    }
    return true;
  };
  ScriptOptions run;
  run.errors = options.errors;
  run.resourceDir = options.resourceDir;
  run.afterFrame = [&](World& world) {
    // With skip 10 and every 3, frames 0 to 9 get a negative index, and frames 10, 13 and 16 are
    // kept.
    const int64_t index = ran++ - options.skip;
    if (broken || index < 0 || index % options.every != 0) return;
    // Set again for each kept frame because the reporter holds a reference to the world passed in
    // this time.
    renderer.setErrorReporter([&world](const std::string& e) { world.error(e); });
    // A replay is the scene as it was played: its buttons, tips and HUD are not part of it.
    renderWorld(world, renderer, DrawScope::SceneOnly);
    // Room enough for the largest int: ten digits, ".png" and the closing zero make 15.
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", count);
    const fs::path file = options.outDir / name;
    ImageRGBA frame = scaleImage(renderer.frame(), options.width, options.height);
    opaqueFrame(frame);
    // The frames are held at their final size, which at the default 180x320 is 230,400 bytes
    // apiece.
    if (options.colours > 0) {
      // The palette needs every frame: they are written once the script has run.
      kept.push_back(std::move(frame));
      ++count;
      return;
    }
    if (!writeFrame(file, frame)) return;
    ++count;
  };
  const int status = runScriptText(*text, run);
  // The script's status is not looked at, so a run that stopped at a failed expect still gets its
  // frames written.
  if (options.colours > 0 && !broken) {
    shareColours(kept, options.colours);
    for (std::size_t i = 0; i < kept.size() && !broken; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.png", static_cast<int>(i));
      writeFrame(options.outDir / name, kept[i]);
    }
  }
  if (written) *written = count;
  // A failed write outranks whatever status the script ended with.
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
    if (a == "--colours") {
      const auto n = hasValue ? flags::wholeNumber(args[i + 1], 2, 256) : std::nullopt;
      if (!n) return refuse(&errors, "--colours needs a whole number from 2 to 256");
      o.colours = static_cast<int>(*n);
      ++i;
    } else if (a == "--every" || a == "--skip") {
      // The upper limit of 1000000 also makes the casts to int below lossless.
      const int64_t least = a == "--every" ? 1 : 0;
      const auto n = hasValue ? flags::wholeNumber(args[i + 1], least, 1000000) : std::nullopt;
      if (!n) return refuse(&errors, a + " needs a whole number from " + std::to_string(least));
      (a == "--every" ? o.every : o.skip) = static_cast<int>(*n);
      ++i;
    } else if (a == "--size") {
      if (!hasValue || !parseSize(args[i + 1], &o.width, &o.height))
        return refuse(&errors, "--size needs WxH, for example 180x320");
      ++i;
    } else if (a == "--resources") {
      if (!hasValue) return refuse(&errors, "--resources needs a folder");
      o.resourceDir = args[++i];
      if (const auto problem = flags::resourceFolderProblem(o.resourceDir); !problem.empty())
        return refuse(&errors, a + " " + problem);
    } else if (!a.empty() && a[0] == '-') {
      // A folder whose name starts with a dash has to be given as "./-name".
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
  // With status 2 the reason has already been printed; a failed expect (1) still gets the frame
  // count.
  if (status != 2) errors << "record: " << written << " frames in " << o.outDir.string() << "\n";
  return status;
}

}  // namespace lb
