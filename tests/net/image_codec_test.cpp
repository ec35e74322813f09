/*
 * Checks PNG encoding and the decoding of PNG and JPEG against pixels known in advance. Input
 * files come from libpng, libjpeg or the tested codec's own encoder, and some are then cut or
 * patched at known offsets. decodeWith and encodeWith pass them to the codec in gCodec, which
 * SetUp picks from the test parameter before each body, so both helpers work only inside a running
 * case.
 */
#include "engine/net/image_codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
// libjpeg's header needs FILE declared first.
#include <jpeglib.h>
#include <cstdio>

#include <cstring>

namespace lb {
namespace {

// Every case runs against each picture codec built here: the desktop's libraries and the
// decoder of the web build.
const PictureCodec* gCodec = nullptr;

// The default limit is 16,777,216 pixels, far above the small pictures used here but below the
// 60000 x 60000 headers of the oversize case.
std::optional<ImageRGBA> decodeWith(std::span<const uint8_t> bytes, std::string* error,
                                    std::size_t maxPixels = 4096u * 4096u) {
  return gCodec->decode(bytes, error, maxPixels);
}
std::vector<uint8_t> encodeWith(const ImageRGBA& image) {
  return gCodec->encodePng(image);
}

class ImageCodecTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    gCodec = pictureCodecNamed(GetParam());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the helpers never run with
    // a null codec.
    ASSERT_NE(gCodec, nullptr);
  }
};

// Writes a PNG of any colour type and depth; `rows` hold the raw packed samples.
std::vector<uint8_t> writePng(int width, int height, int colorType, int bitDepth,
                              const std::vector<std::vector<uint8_t>>& rows,
                              const std::vector<png_color>& palette = {},
                              const std::vector<uint8_t>& alphas = {}, bool interlaced = false) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The callback is a plain C function pointer, so the lambda can't capture anything; it gets the
  // output vector back through png_get_io_ptr.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, bitDepth, colorType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // alphas may be shorter than the palette, and entries past its end are opaque. Palette and
  // alphas must both be set before png_write_info, which writes their chunks.
  if (!alphas.empty()) {
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  std::vector<png_bytep> pointers;
  // libpng's row type is not const, though writing only reads the rows. The pointers refer to the
  // caller's rows, which must stay alive until the image is written.
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_info(png, info);
  // Handles interlacing by itself, going over the full set of rows once per Adam7 pass, so callers
  // give plain rows from top to bottom.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Writes a picture of one flat colour; color must point to as many bytes as there are components,
// 1 for grey or 3 for RGB.
std::vector<uint8_t> writeJpeg(int width, int height, int components, const uint8_t* color) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the output itself and enlarges it when needed. The final
  // pointer and size are set by jpeg_finish_compress, and the memory has to be released with free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Reads in_color_space to choose its settings, so it must come after that is set, and before the
  // quality, which it would otherwise reset.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row;
  for (int x = 0; x < width; ++x) row.insert(row.end(), color, color + components);
  // All scanlines are equal, so the same row buffer is passed each time; libjpeg advances
  // next_scanline.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Makes pixels whose channels vary with position, so swapped channels or shifted rows show up.
// Alpha is 0 where x is a multiple of 3 and 128 + x elsewhere. Pixel (0,1) is 0, 51, 13 with alpha
// 0, so colour hidden under full transparency is part of the picture too.
ImageRGBA testImage(int width, int height) {
  ImageRGBA image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.pixels.push_back(static_cast<uint8_t>(x * 37));
      image.pixels.push_back(static_cast<uint8_t>(y * 51));
      image.pixels.push_back(static_cast<uint8_t>((x + y) * 13));
      image.pixels.push_back(static_cast<uint8_t>((x * 7 + y * 3) % 3 == 0 ? 0 : 128 + x));
    }
  }
  return image;
}

TEST_P(ImageCodecTest, PngRoundTripKeepsEveryPixel) {
  const ImageRGBA image = testImage(7, 5);
  const std::vector<uint8_t> png = encodeWith(image);
  ASSERT_FALSE(png.empty());
  std::string error;
  const auto decoded = decodeWith(png, &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->width, 7);
  EXPECT_EQ(decoded->height, 5);
  // Compares the colour of fully transparent pixels as well, so a codec that clears or
  // premultiplies them fails here.
  EXPECT_EQ(decoded->pixels, image.pixels);
}

TEST_P(ImageCodecTest, EncodePngRefusesInconsistentImages) {
  EXPECT_TRUE(encodeWith(ImageRGBA{}).empty());
  // A 2 x 2 image needs 16 bytes, so this one is a byte short. The next has 16 bytes but a
  // negative height, so the sign has to be caught too.
  EXPECT_TRUE(encodeWith(ImageRGBA{2, 2, std::vector<uint8_t>(15)}).empty());
  EXPECT_TRUE(encodeWith(ImageRGBA{2, -2, std::vector<uint8_t>(16)}).empty());
}

TEST_P(ImageCodecTest, PngLayoutsComeOutAsRgba8) {
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    std::vector<uint8_t> rgba;  // two pixels
  };
  // Samples narrower than a byte are packed from the high bits: 0x80 at 1 bit is white then black,
  // and 0x10 at 4 bits is palette entry 1 then entry 0. 16-bit samples keep their high byte, so
  // 0x12, 0x34 becomes 0x12. In the transparent palette only entry 0 has an alpha, so entry 1
  // comes out opaque.
  const Case cases[] = {
      {"gray 8",
       writePng(2, 1, PNG_COLOR_TYPE_GRAY, 8, {{0x40, 0xC0}}),
       {0x40, 0x40, 0x40, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF}},
      {"gray 1",
       writePng(2, 1, PNG_COLOR_TYPE_GRAY, 1, {{0x80}}),
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF}},
      {"gray alpha",
       writePng(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{0x80, 0x20, 0x10, 0xFF}}),
       {0x80, 0x80, 0x80, 0x20, 0x10, 0x10, 0x10, 0xFF}},
      {"palette with transparency",
       writePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}}, {{255, 0, 0}, {0, 255, 0}}, {0}),
       {255, 0, 0, 0, 0, 255, 0, 0xFF}},
      {"palette 4 bit",
       writePng(2, 1, PNG_COLOR_TYPE_PALETTE, 4, {{0x10}}, {{1, 2, 3}, {4, 5, 6}}),
       {4, 5, 6, 0xFF, 1, 2, 3, 0xFF}},
      {"rgb 16",
       writePng(2, 1, PNG_COLOR_TYPE_RGB, 16,
                {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF, 0, 1, 2, 3, 4, 5}}),
       {0x12, 0xAB, 0xFF, 0xFF, 0, 2, 4, 0xFF}},
      {"rgba 16",
       writePng(2, 1, PNG_COLOR_TYPE_RGBA, 16, {{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}}),
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"rgb interlaced",
       writePng(2, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}}, {}, {}, true),
       {1, 2, 3, 0xFF, 4, 5, 6, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto image = decodeWith(c.png, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->pixels, c.rgba);
  }
}

TEST_P(ImageCodecTest, InterlacedPngRowsLandInPlace) {
  std::vector<std::vector<uint8_t>> rows;
  // Nine rows and columns go one past Adam7's 8 x 8 pattern, so the pattern has to repeat. Each
  // row has its own grey, y * 20, which exposes a row that lands in the wrong place.
  for (int y = 0; y < 9; ++y) rows.push_back(std::vector<uint8_t>(9, static_cast<uint8_t>(y * 20)));
  std::string error;
  const auto image = decodeWith(writePng(9, 9, PNG_COLOR_TYPE_GRAY, 8, rows, {}, {}, true), &error);
  ASSERT_TRUE(image) << error;
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      ASSERT_EQ(image->pixels[static_cast<std::size_t>((y * 9 + x) * 4)], y * 20) << x << "," << y;
    }
  }
}

TEST_P(ImageCodecTest, JpegDecodesToRgba) {
  struct Case {
    int components;
    std::vector<uint8_t> color;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {3, {200, 40, 90}, {200, 40, 90, 255}},
      {1, {77}, {77, 77, 77, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.components);
    const auto jpeg = writeJpeg(16, 12, c.components, c.color.data());
    std::string error;
    const auto image = decodeWith(jpeg, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 12);
    ASSERT_EQ(image->pixels.size(), 16u * 12u * 4u);
    for (std::size_t i = 0; i < image->pixels.size(); ++i) {
      // JPEG is lossy, so each byte may be off by 3. i % 4 picks the channel, which makes the
      // check cover the opaque alpha as well.
      ASSERT_NEAR(image->pixels[i], c.expected[i % 4], 3) << "byte " << i;
    }
  }
}

TEST_P(ImageCodecTest, BadBytesGiveAnError) {
  const std::vector<uint8_t> png = encodeWith(testImage(3, 3));
  const uint8_t grey[] = {128};
  const std::vector<uint8_t> jpeg = writeJpeg(8, 8, 1, grey);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* errorPart;
  };
  // Bytes that match neither signature get the general message. Once a signature matches, the
  // error has to name that format.
  std::vector<Case> cases = {
      {"empty", {}, "not a PNG or JPEG"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG or JPEG"},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "not a PNG or JPEG"},
      {"png magic only", {png.begin(), png.begin() + 8}, "PNG"},
      {"jpeg magic only", {0xFF, 0xD8, 0xFF}, "JPEG"},
  };
  // A text chunk that declares 2 GB after the header: refused before anything is allocated.
  std::vector<uint8_t> chunkBomb(png.begin(), png.begin() + 33);
  const std::string_view tail("\x7F\xFF\xFF\xFFtEXta", 9);  // length, type, one byte
  chunkBomb.insert(chunkBomb.end(), tail.begin(), tail.end());
  cases.push_back({"png chunk longer than the file", chunkBomb, "more than the file holds"});
  std::vector<uint8_t> badCrc = png;
  badCrc[30] ^= 0x55;  // inside IHDR's checksum
  cases.push_back({"png bad checksum", badCrc, "PNG"});
  std::vector<uint8_t> garbageJpeg = jpeg;
  // Starting at 20 keeps the start marker and the JFIF segment that libjpeg writes, so the file is
  // still recognised as a JPEG and fails later.
  for (std::size_t i = 20; i < garbageJpeg.size(); ++i)
    garbageJpeg[i] = static_cast<uint8_t>(i * 7);
  cases.push_back({"jpeg garbage", garbageJpeg, "JPEG"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(decodeWith(c.bytes, &error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

TEST_P(ImageCodecTest, EveryTruncationIsAnError) {
  const uint8_t color[] = {10, 20, 30};
  const std::vector<uint8_t> files[] = {encodeWith(testImage(5, 4)), writeJpeg(24, 16, 3, color)};
  for (const auto& file : files) {
    // The complete file must decode first, so that each failure below is due to the cut. It also
    // shows that a null error pointer is accepted.
    ASSERT_TRUE(decodeWith(file, nullptr));
    // The lengths run from 0 to one byte short, so a picture missing only its last bytes must be
    // refused too, not returned partly filled.
    for (std::size_t n = 0; n < file.size(); ++n) {
      std::string error;
      EXPECT_FALSE(decodeWith(std::span(file).first(n), &error)) << "length " << n;
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST_P(ImageCodecTest, OversizeImagesAreRefusedFromTheHeader) {
  // A PNG whose header claims 60000 x 60000 pixels but carries no data for them.
  std::vector<uint8_t> png = encodeWith(testImage(1, 1));
  const auto putBig = [](uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
  };
  // IHDR's data begins at byte 16 with the width, followed by the height at 20. The checksum at 29
  // covers 17 bytes, the 4 of the type and the 13 of data, and is recomputed so that the size and
  // not a bad checksum causes the refusal.
  putBig(&png[16], 60000);
  putBig(&png[20], 60000);
  putBig(&png[29], static_cast<uint32_t>(crc32(0, &png[12], 17)));  // IHDR type and data

  // A JPEG whose frame header says 60000 x 60000.
  const uint8_t grey[] = {128};
  std::vector<uint8_t> jpeg = writeJpeg(8, 8, 1, grey);
  // Looks for the baseline frame header, marker FF C0. After the marker come a 2-byte length and a
  // precision byte, so the height is at i + 5 and the width at i + 7, high byte first: 60000 is
  // 0xEA, 0x60. The loop bound keeps i + 8 inside the file.
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = 60000 >> 8;
      jpeg[i + 6] = 60000 & 0xFF;
      jpeg[i + 7] = 60000 >> 8;
      jpeg[i + 8] = 60000 & 0xFF;
      break;
    }
  }
  for (const auto* file : {&png, &jpeg}) {
    std::string error;
    EXPECT_FALSE(decodeWith(*file, &error));
    EXPECT_NE(error.find("60000x60000 pixels is too large"), std::string::npos) << error;
  }

  // The limit is on width times height, inclusive.
  const std::vector<uint8_t> small = encodeWith(testImage(8, 4));
  // 8 x 4 is 32 pixels, so a limit of 32 lets the picture through and 31 refuses it.
  EXPECT_TRUE(decodeWith(small, nullptr, 32));
  std::string error;
  EXPECT_FALSE(decodeWith(small, &error, 31));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

}  // namespace
INSTANTIATE_TEST_SUITE_P(Codecs, ImageCodecTest, ::testing::Values("library", "stb"));

}  // namespace lb
