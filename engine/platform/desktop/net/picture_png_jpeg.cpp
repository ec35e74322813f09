#include "engine/platform/desktop/net/picture_png_jpeg.h"

#include <png.h>
// libjpeg's header needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace lb {

namespace {

// The decoders report errors by longjmp. Each setjmp lives in a function that owns no C++
// object: every object with a destructor is held by its caller in a context struct, so the
// jump skips no destructor and the values it leaves behind are well defined.

bool tooManyPixels(std::size_t width, std::size_t height, std::size_t maxPixels) {
  return width != 0 && height > maxPixels / width;
}

std::string sizeText(std::size_t width, std::size_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// ---- PNG -----------------------------------------------------------------------------------

struct PngReadContext {
  std::span<const uint8_t> bytes;
  std::size_t offset = 0;
  std::size_t maxPixels = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ImageRGBA image;
  std::vector<png_bytep> rows;
  std::string error;
  jmp_buf jump;
};

void pngError(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngReadContext*>(png_get_error_ptr(png));
  ctx->error.assign("PNG: ");
  ctx->error.append(message ? message : "unknown error");
  std::longjmp(ctx->jump, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* ctx = static_cast<PngReadContext*>(png_get_io_ptr(png));
  if (length > ctx->bytes.size() - ctx->offset) png_error(png, "image data cut short");
  std::memcpy(out, ctx->bytes.data() + ctx->offset, length);
  ctx->offset += length;
}

// Walks the chunk headers before libpng sees them: libpng allocates a chunk's declared length
// before it reads it, so a few bytes that declare 2 GB would cost 2 GB.
bool chunksFit(std::span<const uint8_t> bytes, std::string* error) {
  std::size_t at = 8;  // after the signature
  while (bytes.size() - at >= 8) {
    const uint32_t length = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                            (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
    const std::string type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    // The length, the type and the checksum take 12 bytes besides the data.
    if (length > bytes.size() - at - 8 || bytes.size() - at - 8 - length < 4) {
      *error =
          "PNG: a chunk declares " + std::to_string(length) + " bytes, more than the file holds";
      return false;
    }
    if (type == "IEND") break;
    at += 12 + static_cast<std::size_t>(length);
  }
  return true;
}

bool readPng(PngReadContext* ctx) {
  if (setjmp(ctx->jump)) return false;
  png_set_read_fn(ctx->png, ctx, pngRead);
  // Compressed texts and colour profiles inflate in memory: no more than a picture file's worth.
  png_set_chunk_malloc_max(ctx->png, kMaxPictureBytes);
  png_set_chunk_cache_max(ctx->png, 64);
  png_read_info(ctx->png, ctx->info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  png_get_IHDR(ctx->png, ctx->info, &width, &height, &bitDepth, &colorType, nullptr, nullptr,
               nullptr);
  if (width == 0 || height == 0 || tooManyPixels(width, height, ctx->maxPixels)) {
    ctx->error = "PNG: image of " + sizeText(width, height) + " pixels is too large";
    return false;
  }

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(ctx->png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(ctx->png);
  if (png_get_valid(ctx->png, ctx->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(ctx->png);
  if (bitDepth == 16) png_set_strip_16(ctx->png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(ctx->png);
  }
  png_set_filler(ctx->png, 0xFF, PNG_FILLER_AFTER);  // only adds alpha where there is none
  png_set_interlace_handling(ctx->png);
  png_read_update_info(ctx->png, ctx->info);
  if (png_get_rowbytes(ctx->png, ctx->info) != static_cast<std::size_t>(width) * 4) {
    ctx->error = "PNG: unsupported pixel layout";
    return false;
  }

  ctx->image.width = static_cast<int>(width);
  ctx->image.height = static_cast<int>(height);
  ctx->image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  ctx->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    ctx->rows[y] = ctx->image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
  }
  png_read_image(ctx->png, ctx->rows.data());
  png_read_end(ctx->png, nullptr);
  return true;
}

std::optional<ImageRGBA> decodePng(std::span<const uint8_t> bytes, std::string* error,
                                   std::size_t maxPixels) {
  PngReadContext ctx;
  ctx.bytes = bytes;
  ctx.maxPixels = maxPixels;
  if (!chunksFit(bytes, &ctx.error)) {
    if (error) *error = ctx.error;
    return std::nullopt;
  }
  ctx.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, pngError, pngWarning);
  if (ctx.png) ctx.info = png_create_info_struct(ctx.png);
  if (!ctx.png || !ctx.info) {
    png_destroy_read_struct(ctx.png ? &ctx.png : nullptr, nullptr, nullptr);
    if (error) *error = "PNG: out of memory";
    return std::nullopt;
  }
  const bool ok = readPng(&ctx);
  png_destroy_read_struct(&ctx.png, &ctx.info, nullptr);
  if (!ok) {
    if (error) *error = ctx.error;
    return std::nullopt;
  }
  return std::move(ctx.image);
}

struct PngWriteContext {
  const ImageRGBA* image = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows;
  bool outOfMemory = false;
  jmp_buf jump;
};

void pngWriteError(png_structp png, png_const_charp) {
  auto* ctx = static_cast<PngWriteContext*>(png_get_error_ptr(png));
  std::longjmp(ctx->jump, 1);
}

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* ctx = static_cast<PngWriteContext*>(png_get_io_ptr(png));
  try {
    ctx->out.insert(ctx->out.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    ctx->outOfMemory = true;
  }
  if (ctx->outOfMemory) png_error(png, "out of memory");
}

void pngFlush(png_structp) {}

bool writePng(PngWriteContext* ctx) {
  if (setjmp(ctx->jump)) return false;
  const ImageRGBA& image = *ctx->image;
  png_set_write_fn(ctx->png, ctx, pngWrite, pngFlush);
  png_set_IHDR(ctx->png, ctx->info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(ctx->png, ctx->info);
  png_write_image(ctx->png, ctx->rows.data());
  png_write_end(ctx->png, nullptr);
  return true;
}

// ---- JPEG ----------------------------------------------------------------------------------

// Progressive files may hold any number of scans, each a pass over the whole image; real
// encoders write around a dozen.
constexpr int kMaxJpegScans = 256;

struct JpegContext {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errorManager;
  jpeg_progress_mgr progress;
  std::span<const uint8_t> bytes;
  std::size_t maxPixels = 0;
  ImageRGBA image;
  std::vector<uint8_t> row;
  std::string error;
  jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo) {
  auto* ctx = static_cast<JpegContext*>(cinfo->client_data);
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  ctx->error.assign("JPEG: ");
  ctx->error.append(text);
  std::longjmp(ctx->jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level) {
  // A file that ends early is decoded as grey padding by the library; we count it as broken,
  // like any other download that was cut short. Other warnings are tolerated.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegFail(cinfo);
}

void jpegProgress(j_common_ptr cinfo) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    auto* ctx = static_cast<JpegContext*>(cinfo->client_data);
    ctx->error = "JPEG: more than " + std::to_string(kMaxJpegScans) + " scans";
    std::longjmp(ctx->jump, 1);
  }
}

bool readJpeg(JpegContext* ctx) {
  if (setjmp(ctx->jump)) return false;
  jpeg_decompress_struct& cinfo = ctx->cinfo;
  jpeg_create_decompress(&cinfo);
  cinfo.client_data = ctx;
  // A progressive file keeps every coefficient of the image while it reads: about 2 bytes a
  // sample, so three times the picture's own bytes covers even CMYK; beyond that the library
  // stops with an error instead of allocating what the header claims.
  cinfo.mem->max_memory_to_use = static_cast<long>(
      std::min<std::size_t>(ctx->maxPixels, std::size_t{1} << 28) * 12 + (std::size_t{4} << 20));
  ctx->progress.progress_monitor = jpegProgress;
  cinfo.progress = &ctx->progress;
  jpeg_mem_src(&cinfo, ctx->bytes.data(), static_cast<unsigned long>(ctx->bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const std::size_t width = cinfo.image_width;
  const std::size_t height = cinfo.image_height;
  if (width == 0 || height == 0 || tooManyPixels(width, height, ctx->maxPixels)) {
    ctx->error = "JPEG: image of " + sizeText(width, height) + " pixels is too large";
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cmyk) {
    cinfo.out_color_space = JCS_CMYK;
  } else if (cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else {
    cinfo.out_color_space = JCS_RGB;
  }
  jpeg_start_decompress(&cinfo);
  const int channels = cinfo.output_components;
  if (cinfo.output_width != width || cinfo.output_height != height ||
      (channels != 1 && channels != 3 && channels != 4)) {
    ctx->error = "JPEG: unsupported pixel layout";
    return false;
  }
  ctx->image.width = static_cast<int>(width);
  ctx->image.height = static_cast<int>(height);
  ctx->image.pixels.resize(width * height * 4);
  ctx->row.resize(width * static_cast<std::size_t>(channels));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rowPointer = ctx->row.data();
    const std::size_t y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &rowPointer, 1) != 1) {
      ctx->error = "JPEG: image data cut short";
      return false;
    }
    uint8_t* out = ctx->image.pixels.data() + y * width * 4;
    const uint8_t* in = ctx->row.data();
    for (std::size_t x = 0; x < width; ++x, out += 4, in += channels) {
      if (channels == 1) {
        out[0] = out[1] = out[2] = in[0];
      } else if (channels == 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      } else {
        // Adobe writes CMYK inverted, which is what nearly every CMYK JPEG is.
        const int k = in[3];
        out[0] = static_cast<uint8_t>(in[0] * k / 255);
        out[1] = static_cast<uint8_t>(in[1] * k / 255);
        out[2] = static_cast<uint8_t>(in[2] * k / 255);
      }
      out[3] = 0xFF;
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

std::optional<ImageRGBA> decodeJpeg(std::span<const uint8_t> bytes, std::string* error,
                                    std::size_t maxPixels) {
  JpegContext ctx;
  std::memset(&ctx.cinfo, 0, sizeof ctx.cinfo);
  std::memset(&ctx.progress, 0, sizeof ctx.progress);
  ctx.bytes = bytes;
  ctx.maxPixels = maxPixels;
  ctx.cinfo.err = jpeg_std_error(&ctx.errorManager);
  ctx.errorManager.error_exit = jpegFail;
  ctx.errorManager.emit_message = jpegMessage;
  ctx.cinfo.client_data = &ctx;
  const bool ok = readJpeg(&ctx);
  jpeg_destroy_decompress(&ctx.cinfo);  // safe on a zeroed struct if creation failed
  if (!ok) {
    if (error) *error = ctx.error;
    return std::nullopt;
  }
  return std::move(ctx.image);
}

}  // namespace

std::optional<ImageRGBA> libraryDecodeImage(std::span<const uint8_t> bytes, std::string* error,
                                            std::size_t maxPixels) {
  static constexpr uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= sizeof kPngMagic && std::memcmp(bytes.data(), kPngMagic, 8) == 0) {
    return decodePng(bytes, error, maxPixels);
  }
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return decodeJpeg(bytes, error, maxPixels);
  }
  if (error) *error = "not a PNG or JPEG image";
  return std::nullopt;
}

std::vector<uint8_t> libraryEncodePng(const ImageRGBA& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() / 4 / static_cast<std::size_t>(image.width) !=
          static_cast<std::size_t>(image.height) ||
      image.pixels.size() % (static_cast<std::size_t>(image.width) * 4) != 0) {
    return {};
  }
  PngWriteContext ctx;
  ctx.image = &image;
  ctx.rows.resize(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    // libpng takes non-const row pointers but only reads them when writing.
    ctx.rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) *
                                                        static_cast<std::size_t>(image.width) * 4);
  }
  ctx.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, pngWriteError, pngWarning);
  if (ctx.png) ctx.info = png_create_info_struct(ctx.png);
  if (!ctx.png || !ctx.info) {
    png_destroy_write_struct(ctx.png ? &ctx.png : nullptr, nullptr);
    return {};
  }
  const bool ok = writePng(&ctx);
  png_destroy_write_struct(&ctx.png, &ctx.info);
  if (!ok) return {};
  return std::move(ctx.out);
}

}  // namespace lb

namespace lb {

const PictureCodec& defaultPictureCodec() {
  static const PictureCodec codec{"library", libraryDecodeImage, libraryEncodePng};
  return codec;
}

const PictureCodec* pictureCodecNamed(const std::string& name) {
  if (name == "library") return &defaultPictureCodec();
  if (name == "stb") return &stbPictureCodec();
  return nullptr;
}

}  // namespace lb
