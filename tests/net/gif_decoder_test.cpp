#include "engine/media/gif/gif_decoder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>

namespace lb {
namespace {

using Color = std::array<uint8_t, 3>;

// Every case runs against each GIF codec built here: the desktop's library and the decoder of
// the web build.
class GifDecoderTest : public ::testing::TestWithParam<const char*> {
 protected:
  GifDecoder::CodecFactory codec() const { return GifDecoder::codecNamed(GetParam()); }
};

// One frame for buildGif, which slices indices row by row and so needs exactly width * height
// entries. Disposal and transparent travel in the same control extension as the delay, so they
// have no effect while delayCs is below 0.
struct FrameSpec {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;  // width * height, rows top to bottom
  int delayCs = -1;              // below 0: no graphics control extension
  int transparent = -1;
  int disposal = 0;
  bool interlaced = false;
  std::vector<Color> localColors;
};

// Output callback for giflib. UserData is the vector that buildGif gave to EGifOpen, and returning
// n reports the whole chunk as written; a smaller count would be taken as a write error.
int writeToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// The caller owns the result and releases it with GifFreeMapObject. An empty list gives null,
// which giflib takes as "no colour table here".
ColorMapObject* makeMap(const std::vector<Color>& colors) {
  if (colors.empty()) return nullptr;
  // GIF colour tables hold a power of two entries, so the size doubles until the colours fit: 1
  // colour gives 2 entries, 3 give 4 and 16 give 16. Spare entries stay black.
  int size = 2;
  while (size < static_cast<int>(colors.size())) size *= 2;
  std::vector<GifColorType> entries(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < colors.size(); ++i) {
    entries[i] = {colors[i][0], colors[i][1], colors[i][2]};
  }
  return GifMakeMapObject(size, entries.data());
}

// Builds a GIF with giflib's own encoder.
std::vector<uint8_t> buildGif(int width, int height, const std::vector<Color>& globalColors,
                              const std::vector<FrameSpec>& frames) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writeToVector, &error);
  EXPECT_NE(gif, nullptr);
  // Selects the GIF89a header, the version that defines the graphics control extension written
  // below.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = makeMap(globalColors);
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, global), GIF_OK);
  // giflib keeps its own copy of the map in the screen descriptor, so this one can be released at
  // once.
  GifFreeMapObject(global);
  for (const FrameSpec& f : frames) {
    // A control extension applies to the image that follows it, so it has to be written before the
    // image descriptor.
    if (f.delayCs >= 0) {
      // Packed as flags, delay low byte, delay high byte, transparent index. The disposal method
      // sits above bit 1 and bit 0 says that the index counts: disposal 2 without transparency
      // gives 8, and disposal 0 with index 3 gives 1 and a last byte of 3.
      const uint8_t gce[4] = {
          static_cast<uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)),
          static_cast<uint8_t>(f.delayCs & 0xFF), static_cast<uint8_t>(f.delayCs >> 8),
          static_cast<uint8_t>(f.transparent >= 0 ? f.transparent : 0)};
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce), GIF_OK);
    }
    ColorMapObject* local = makeMap(f.localColors);
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local), GIF_OK);
    GifFreeMapObject(local);
    // EGifPutLine stores rows in the order it gets them, so an interlaced frame must be fed in
    // file order. With 11 rows the four passes give 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7,
    // 9.
    std::vector<int> order;
    if (f.interlaced) {
      const int start[4] = {0, 4, 2, 1};
      const int step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < f.height; y += step[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (const int y : order) {
      // A copy of the row, because EGifPutLine takes a pointer to non-const pixels.
      std::vector<GifPixelType> row(f.indices.begin() + y * f.width,
                                    f.indices.begin() + (y + 1) * f.width);
      EXPECT_EQ(EGifPutLine(gif, row.data(), f.width), GIF_OK);
    }
  }
  // Closing writes the trailer byte and frees gif, so out is a complete file only after this call.
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return out;
}

const std::vector<Color> kColors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
// Written as red, green, blue, alpha from the top byte down, the same packing that pixel returns.
// kRed, kGreen and kBlue match indices 0, 1 and 2 of kColors.
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kClear = 0;

// The other fields keep their defaults, so the frame has no control extension until the caller
// sets delayCs.
FrameSpec solid(int left, int top, int width, int height, uint8_t index) {
  FrameSpec f;
  f.left = left;
  f.top = top;
  f.width = width;
  f.height = height;
  f.indices.assign(static_cast<std::size_t>(width * height), index);
  return f;
}

// Needs x and y inside the image. Shifting the bytes together makes the value independent of the
// host's byte order: 255, 0, 0, 255 gives 0xFF0000FF.
uint32_t pixel(const GifDecoder::Frame& frame, int x, int y) {
  const uint8_t* p = &frame.image.pixels[static_cast<std::size_t>((y * frame.image.width + x) * 4)];
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Decodes to the end, in one step or (with a deadline long past) one row a step; returns the
// status it ended with.
GifDecoder::Status decodeAll(GifDecoder& decoder, const std::vector<uint8_t>& bytes,
                             bool rowByRow = false) {
  std::string error;
  if (!decoder.open(bytes, &error)) return GifDecoder::Status::Failed;
  GifDecoder::Status status = decoder.status();
  const auto deadline = rowByRow ? GifDecoder::Clock::time_point::min() : GifDecoder::kNoDeadline;
  for (int i = 0; i < 100000 && status == GifDecoder::Status::Decoding; ++i) {
    status = decoder.step(deadline);
  }
  return status;
}

TEST_P(GifDecoderTest, TwoFramesWithDelaysAndTransparency) {
  FrameSpec first = solid(0, 0, 3, 3, 0);
  first.delayCs = 20;
  first.disposal = 1;
  FrameSpec second;
  second.left = 1;
  second.top = 1;
  second.width = 2;
  second.height = 2;
  // Index 3 is the transparent one, so only (1,1) turns green and (2,2) blue; the other two pixels
  // let the red of the first frame through.
  second.indices = {1, 3, 3, 2};
  second.delayCs = 5;
  second.transparent = 3;
  GifDecoder decoder(codec());
  ASSERT_EQ(decodeAll(decoder, buildGif(3, 3, kColors, {first, second})), GifDecoder::Status::Done)
      << decoder.error();
  EXPECT_EQ(decoder.width(), 3);
  EXPECT_EQ(decoder.height(), 3);
  const auto& frames = decoder.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].delayMs, 200);
  EXPECT_EQ(frames[1].delayMs, 50);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixel(frames[0], x, y), kRed);
  }
  const uint32_t expected[3][3] = {{kRed, kRed, kRed}, {kRed, kGreen, kRed}, {kRed, kRed, kBlue}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixel(frames[1], x, y), expected[y][x]) << x << "," << y;
  }
}

TEST_P(GifDecoderTest, DisposalOfThePreviousFrame) {
  struct Case {
    int disposal;
    uint32_t underSecondFrame;  // what the third frame shows where the second was
  };
  // Methods 0 and 1 leave the blue pixel standing, 2 clears its rectangle to transparent, and 3
  // brings back the red that was there before.
  const Case cases[] = {{0, kBlue}, {1, kBlue}, {2, kClear}, {3, kRed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposal);
    FrameSpec background = solid(0, 0, 3, 3, 0);
    background.delayCs = 10;
    FrameSpec middle = solid(1, 1, 1, 1, 2);
    middle.delayCs = 10;
    middle.disposal = c.disposal;
    // Drawn away from (1,1), so the third frame shows there what disposal left behind and not a
    // newly drawn pixel.
    FrameSpec corner = solid(0, 0, 1, 1, 1);
    GifDecoder decoder(codec());
    ASSERT_EQ(decodeAll(decoder, buildGif(3, 3, kColors, {background, middle, corner})),
              GifDecoder::Status::Done)
        << decoder.error();
    const auto& frames = decoder.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(pixel(frames[1], 1, 1), kBlue);
    EXPECT_EQ(pixel(frames[2], 1, 1), c.underSecondFrame);
    EXPECT_EQ(pixel(frames[2], 0, 0), kGreen);
    EXPECT_EQ(pixel(frames[2], 2, 2), kRed);
  }
}

TEST_P(GifDecoderTest, InterlacedRowsLandInPlace) {
  std::vector<Color> ramp;
  for (int i = 0; i < 16; ++i) ramp.push_back({static_cast<uint8_t>(i * 16), 0, 0});
  for (const int height : {11, 16, 3, 1}) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(std::to_string(height) + (interlaced ? " interlaced" : ""));
      FrameSpec f;
      f.width = 2;
      f.height = height;
      f.interlaced = interlaced;
      for (int y = 0; y < height; ++y) f.indices.insert(f.indices.end(), 2, y);
      GifDecoder decoder(codec());
      ASSERT_EQ(decodeAll(decoder, buildGif(2, height, ramp, {f}), true), GifDecoder::Status::Done)
          << decoder.error();
      ASSERT_EQ(decoder.frames().size(), 1u);
      for (int y = 0; y < height; ++y) {
        EXPECT_EQ(pixel(decoder.frames()[0], 1, y), (uint32_t(y * 16) << 24) | 0xFF) << y;
      }
    }
  }
}

// A step ends once its deadline has passed: with a deadline already past, the desktop's codec
// decodes one row a step, inside a frame too, and the web build's one frame a step. Either way
// the picture comes out the same.
TEST_P(GifDecoderTest, AStepEndsAtItsDeadline) {
  const bool rows = std::string(GetParam()) == "library";
  const auto gif =
      buildGif(2, 4, kColors, {solid(0, 0, 2, 4, 0), solid(0, 0, 2, 4, 1), solid(0, 0, 2, 4, 2)});
  GifDecoder decoder(codec());
  ASSERT_TRUE(decoder.open(gif, nullptr));
  int steps = 0;
  while (decoder.step(GifDecoder::Clock::now()) == GifDecoder::Status::Decoding) {
    ++steps;
    // Rows: a frame is kept once its last row is in; frames: one more each step.
    EXPECT_EQ(decoder.frames().size(), static_cast<std::size_t>(rows ? steps / 4 : steps));
    ASSERT_LT(steps, 100);
  }
  ++steps;
  EXPECT_EQ(decoder.status(), GifDecoder::Status::Done) << decoder.error();
  EXPECT_EQ(steps, rows ? 12 : 4);  // 12 rows one a step; 3 frames one a step, then the end
  ASSERT_EQ(decoder.frames().size(), 3u);
  EXPECT_EQ(pixel(decoder.frames()[2], 1, 3), kBlue);
}

// Frames far larger than a small screen pass the limits of the screen and of each frame, but
// what is decoded adds up: the decoder stops at the cap of pixels decoded, before the frame that
// would pass it, with nothing kept.
TEST_P(GifDecoderTest, DecodingStopsAtThePixelCap) {
  const FrameSpec wide = solid(0, 0, 65535, 64, 1);  // 4,194,240 pixels, within a frame's limit
  const auto gif = buildGif(1, 1, kColors, {wide, wide});
  GifDecoder decoder(codec());
  EXPECT_EQ(decodeAll(decoder, gif), GifDecoder::Status::Failed);
  EXPECT_NE(decoder.error().find("frames decode more than 6291456 pixels"), std::string::npos)
      << decoder.error();
  EXPECT_TRUE(decoder.frames().empty());
  // One such frame alone is within the cap (the web build's codec refuses a frame that passes
  // the screen's edges, whatever its size).
  if (std::string(GetParam()) == "stb") return;
  GifDecoder one(codec());
  EXPECT_EQ(decodeAll(one, buildGif(1, 1, kColors, {wide})), GifDecoder::Status::Done)
      << one.error();
}

TEST_P(GifDecoderTest, Delays) {
  struct Case {
    int delayCs;
    int delayMs;
  };
  // Without a control block, or with the "as fast as you can" delays, 100 ms is shown.
  const Case cases[] = {{-1, 100}, {0, 100}, {1, 100}, {2, 20}, {150, 1500}};
  // File delays are hundredths of a second. The replacement stops between 1 and 2: a delay of 1
  // becomes 100 ms while 2 is kept as 20 ms.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delayCs);
    FrameSpec f = solid(0, 0, 1, 1, 0);
    f.delayCs = c.delayCs;
    GifDecoder decoder(codec());
    ASSERT_EQ(decodeAll(decoder, buildGif(1, 1, kColors, {f})), GifDecoder::Status::Done);
    EXPECT_EQ(decoder.frames().at(0).delayMs, c.delayMs);
  }
}

TEST_P(GifDecoderTest, FramesAreClippedAndUseTheirOwnColours) {
  FrameSpec overhang = solid(2, 2, 4, 4, 0);  // reaches past the right and bottom edges
  // Index 0 is red in the global table and green here, so a green pixel proves that the local
  // table was used.
  overhang.localColors = {{0, 255, 0}};
  GifDecoder decoder(codec());
  if (std::string(GetParam()) == "stb") {
    // The web build's codec refuses a frame outside the screen instead of clipping it.
    EXPECT_EQ(decodeAll(decoder, buildGif(4, 4, kColors, {overhang})), GifDecoder::Status::Failed);
    EXPECT_NE(decoder.error().find("Image Descriptor"), std::string::npos) << decoder.error();
    return;
  }
  ASSERT_EQ(decodeAll(decoder, buildGif(4, 4, kColors, {overhang})), GifDecoder::Status::Done)
      << decoder.error();
  const auto& frame = decoder.frames().at(0);
  // Every output image has the size of the screen, not of the frame. Of the frame's 4 x 4 pixels
  // only the 2 x 2 at the bottom right remain, and what it doesn't cover stays clear.
  EXPECT_EQ(frame.image.pixels.size(), 4u * 4u * 4u);
  EXPECT_EQ(pixel(frame, 1, 1), kClear);
  EXPECT_EQ(pixel(frame, 2, 2), kGreen);
  EXPECT_EQ(pixel(frame, 3, 3), kGreen);
  EXPECT_EQ(pixel(frame, 3, 1), kClear);
}

TEST_P(GifDecoderTest, LimitsAndMissingColoursFail) {
  const auto threeFrames =
      buildGif(10, 10, kColors, {solid(0, 0, 1, 1, 0), solid(0, 0, 1, 1, 1), solid(0, 0, 1, 1, 2)});
  {
    GifDecoder decoder(codec());
    std::string error;
    EXPECT_FALSE(decoder.open(threeFrames, &error, 99));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_EQ(decoder.status(), GifDecoder::Status::Failed);
    EXPECT_TRUE(decoder.open(threeFrames, &error, 100));
  }
  struct Case {
    const char* name;
    std::size_t maxFrames;
    std::size_t maxTotalPixels;
    const char* errorPart;
  };
  const Case cases[] = {
      {"frame count", 2, 1000, "more than 2 frames"},
      {"all frames' pixels", 10, 299, "more than 299 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifDecoder decoder(codec());
    ASSERT_TRUE(decoder.open(threeFrames, nullptr, 100, c.maxFrames, c.maxTotalPixels));
    while (decoder.step(GifDecoder::kNoDeadline) == GifDecoder::Status::Decoding) {
    }
    EXPECT_EQ(decoder.status(), GifDecoder::Status::Failed);
    EXPECT_NE(decoder.error().find(c.errorPart), std::string::npos) << decoder.error();
    EXPECT_TRUE(decoder.frames().empty());
  }

  // giflib will not write a GIF without colours, so drop the global table afterwards.
  std::vector<uint8_t> colourless = buildGif(2, 2, kColors, {solid(0, 0, 2, 2, 0)});
  ASSERT_EQ(colourless[10] & 0x87, 0x81);  // a global table of 4 entries
  colourless[10] &= 0x7F;
  colourless.erase(colourless.begin() + 13, colourless.begin() + 13 + 4 * 3);
  GifDecoder decoder(codec());
  EXPECT_EQ(decodeAll(decoder, colourless), GifDecoder::Status::Failed);
  EXPECT_NE(decoder.error().find("no colour map"), std::string::npos) << decoder.error();
}

TEST_P(GifDecoderTest, GarbageAndTruncatedInputsFailCleanly) {
  FrameSpec first = solid(0, 0, 5, 5, 0);
  first.delayCs = 10;
  FrameSpec second = solid(1, 1, 3, 3, 1);
  second.interlaced = true;
  const auto gif = buildGif(5, 5, kColors, {first, second});
  {
    GifDecoder decoder(codec());
    // The whole file has to decode, so that the failures below can only come from the cut.
    ASSERT_EQ(decodeAll(decoder, gif), GifDecoder::Status::Done) << decoder.error();
  }
  // Covers every length from nothing to one byte short. The longest prefix holds both frames and
  // lacks just the trailer, yet it must fail and expose no frames.
  for (std::size_t n = 0; n < gif.size(); ++n) {
    GifDecoder decoder(codec());
    const std::vector<uint8_t> prefix(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(decodeAll(decoder, prefix, 2), GifDecoder::Status::Failed) << "length " << n;
    EXPECT_FALSE(decoder.error().empty());
    EXPECT_TRUE(decoder.frames().empty());
  }

  std::vector<uint8_t> garbage = gif;
  // Keeps the header, screen descriptor and 4-entry table and overwrites the rest. The first
  // replaced byte is 25 * 31 mod 256 = 7, which introduces no GIF block.
  for (std::size_t i = 13 + 12; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 31);
  const std::vector<std::vector<uint8_t>> bad = {
      {'h', 'e', 'l', 'l', 'o', '!', '!'},
      {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B},  // an empty screen
      garbage,
  };
  for (const auto& bytes : bad) {
    GifDecoder decoder(codec());
    EXPECT_EQ(decodeAll(decoder, bytes), GifDecoder::Status::Failed);
    EXPECT_FALSE(decoder.error().empty());
  }
}

}  // namespace
// These strings go to codecNamed and are also compared in the cases that treat stb differently, so
// a renamed codec has to change in both places.
INSTANTIATE_TEST_SUITE_P(Codecs, GifDecoderTest, ::testing::Values("library", "stb"));

}  // namespace lb
