/*
 * Decodes a GIF held in memory with giflib, turning its images into full-screen RGBA frames with
 * delays. open() copies the input, checks the header and sizes a canvas; step() then alternates
 * between records, which prepare the next image, and rows, which are drawn on that canvas. A
 * finished image is stored as a copy of the canvas, and its disposal is applied only when the next
 * image begins. GiflibState carries all progress between calls to step(), until the trailer or an
 * error closes the library handle.
 */
#include "engine/media/gif/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace lb {

namespace {

constexpr int kGraphicsControl = 0xF9;
// Players treat a delay of 0 or 10 ms as "as fast as possible" and show 100 ms instead; files
// in the wild count on that.
constexpr int kMinDelayMs = 20;
constexpr int kDefaultDelayMs = 100;

// Row order of an interlaced image: four passes, each with its first row and its step.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

struct MemoryReader {
  std::vector<uint8_t> bytes;
  std::size_t offset = 0;
};

// giflib's input callback. It returns fewer bytes than wanted near the end and 0 once the data is
// used up, which the library reports as a read error. The offset never passes the size, so the
// subtraction cannot wrap.
int readFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (wanted <= 0) return 0;
  const std::size_t n =
      std::min(static_cast<std::size_t>(wanted), reader->bytes.size() - reader->offset);
  std::memcpy(out, reader->bytes.data() + reader->offset, n);
  reader->offset += n;
  return static_cast<int>(n);
}

std::string gifErrorText(int code) {
  const char* text = GifErrorString(code);
  // GifErrorString gives null for a code it does not know, and a std::string must not be built
  // from null.
  return text ? std::string(text) : "error " + std::to_string(code);
}

using Status = GifDecoder::Status;
using Frame = GifDecoder::Frame;

struct GiflibState {
  // The library holds this member's address while gif is open, so the state must stay where it is
  // until close().
  MemoryReader reader;
  GifFileType* gif = nullptr;
  // Until open() succeeds the status is Failed, so step() does nothing.
  Status status = Status::Failed;
  std::string error;
  std::vector<Frame> frames;
  std::size_t maxFrames = 0;
  std::size_t maxPixels = 0;
  std::size_t maxTotalPixels = 0;
  std::size_t decodedPixels = 0;  // of every frame's own rectangle so far
  int width = 0;
  int height = 0;

  // The graphics control extension waiting for the next image.
  int pendingDelayMs = kDefaultDelayMs;
  // -1 means no transparent colour: pixel indices are 0 to 255 and never match it.
  int pendingTransparent = -1;
  int pendingDisposal = 0;

  // The logical screen as it is being drawn, and what the previous frame asked for.
  std::vector<uint8_t> canvas;
  std::vector<uint8_t> restoreCanvas;  // the screen before the previous frame (disposal 3)
  int previousDisposal = 0;
  int prevLeft = 0, prevTop = 0, prevWidth = 0, prevHeight = 0;  // previous frame, clipped

  // The image being decoded, if any.
  bool inImage = false;
  int imgLeft = 0, imgTop = 0, imgWidth = 0, imgHeight = 0;
  bool interlaced = false;
  int pass = 0;
  int passRow = 0;  // the next row within the current pass (interlaced images)
  int rowsDone = 0;
  int transparent = -1;
  int disposal = 0;
  int delayMs = kDefaultDelayMs;
  std::vector<GifColorType> palette;
  std::vector<GifPixelType> line;

  ~GiflibState() { close(); }

  // Clears the handle, so that fail(), the trailer and the destructor can each call it in any
  // order.
  void close() {
    if (gif) {
      int ignored = 0;
      DGifCloseFile(gif, &ignored);
      gif = nullptr;
    }
  }

  // Drops the frames already decoded as well: a broken file yields an error and no partial
  // animation.
  Status fail(std::string text) {
    error = "GIF: " + std::move(text);
    status = Status::Failed;
    frames.clear();
    canvas.clear();
    restoreCanvas.clear();
    close();
    return status;
  }

  Status failGiflib(const std::string& what) {
    // The error code is read while building the argument, before fail() closes the handle that
    // holds it.
    return fail(what + ": " + gifErrorText(gif ? gif->Error : D_GIF_ERR_READ_FAILED));
  }

  void readGraphicsControl(const GifByteType* block) {
    // block[0] is the length of the data that follows.
    if (block[0] < 4) return;
    const int packed = block[1];
    // A packed byte of 0x09 gives disposal 2 (9 >> 2) and, as its lowest bit is set, a transparent
    // index from block[4].
    pendingDisposal = (packed >> 2) & 7;
    pendingTransparent = (packed & 1) ? block[4] : -1;
    // The delay is little-endian, in hundredths of a second: a stored 1 is 10 ms and becomes 100,
    // while a stored 2 is 20 ms and is kept.
    const int delay = (block[2] | (block[3] << 8)) * 10;
    pendingDelayMs = delay < kMinDelayMs ? kDefaultDelayMs : delay;
  }

  // Handles one record that is not image rows. Returns false once decoding has stopped.
  bool nextRecord() {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      failGiflib("bad record");
      return false;
    }
    switch (type) {
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
          failGiflib("bad extension");
          return false;
        }
        if (code == kGraphicsControl && block) readGraphicsControl(block);
        // The remaining data blocks must be read up to the null that ends them, or the next record
        // would be looked for in the middle of this extension.
        while (block) {
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
            failGiflib("bad extension");
            return false;
          }
        }
        return true;
      }
      case IMAGE_DESC_RECORD_TYPE:
        return beginImage();
      case TERMINATE_RECORD_TYPE:
        // Reaching the trailer counts as success only if at least one image was completed.
        if (frames.empty()) {
          fail("no frames");
          return false;
        }
        status = Status::Done;
        canvas.clear();
        restoreCanvas.clear();
        close();
        return false;
      default:
        fail("unknown record");
        return false;
    }
  }

  bool beginImage() {
    if (frames.size() >= maxFrames) {
      fail("more than " + std::to_string(maxFrames) + " frames");
      return false;
    }
    const std::size_t screenPixels = static_cast<std::size_t>(width) * height;
    // Every stored frame is a whole screen, whatever its own size. With a 100x100 screen and a
    // limit of 25000 pixels, two frames take 20000 and a third is refused.
    if ((frames.size() + 1) * screenPixels > maxTotalPixels) {
      fail("frames take more than " + std::to_string(maxTotalPixels) + " pixels");
      return false;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      failGiflib("bad image descriptor");
      return false;
    }
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) {
      fail("frame " + std::to_string(frames.size()) + " is empty");
      return false;
    }
    // Rows outside the screen still have to be decoded; this keeps that work bounded too.
    const std::size_t area = static_cast<std::size_t>(desc.Width) * desc.Height;
    if (area > maxPixels) {
      fail("frame " + std::to_string(frames.size()) + " is too large");
      return false;
    }
    decodedPixels += area;
    if (decodedPixels > maxTotalPixels) {
      fail("frames decode more than " + std::to_string(maxTotalPixels) + " pixels");
      return false;
    }
    // An image's own colour map takes precedence over the one shared by the file.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) {
      fail("frame " + std::to_string(frames.size()) + " has no colour map");
      return false;
    }
    palette.assign(map->Colors, map->Colors + std::min(map->ColorCount, 256));

    imgLeft = desc.Left;
    imgTop = desc.Top;
    imgWidth = desc.Width;
    imgHeight = desc.Height;
    interlaced = desc.Interlace;
    pass = 0;
    passRow = 0;
    rowsDone = 0;
    transparent = pendingTransparent;
    disposal = pendingDisposal;
    delayMs = pendingDelayMs;
    // A graphics control applies to one image only, so the next image starts from the defaults
    // unless it brings its own.
    pendingTransparent = -1;
    pendingDisposal = 0;
    pendingDelayMs = kDefaultDelayMs;
    line.resize(static_cast<std::size_t>(imgWidth));

    // The previous image is undone before the screen is saved; otherwise disposal 3 would later
    // bring back pixels that should have gone.
    disposePrevious();
    if (disposal == 3) restoreCanvas = canvas;
    inImage = true;
    return true;
  }

  // Disposal 2 clears the previous rectangle to transparent, 3 brings back the saved screen, and
  // other values leave the drawing in place.
  void disposePrevious() {
    if (previousDisposal == 2) {
      for (int y = prevTop; y < prevTop + prevHeight; ++y) {
        uint8_t* row = canvas.data() + (static_cast<std::size_t>(y) * width + prevLeft) * 4;
        std::fill(row, row + static_cast<std::size_t>(prevWidth) * 4, uint8_t{0});
      }
    } else if (previousDisposal == 3 && restoreCanvas.size() == canvas.size()) {
      canvas = restoreCanvas;
    }
  }

  // Gives the row within the image that the next decoded line belongs to. An interlaced image 5
  // rows high yields 0, 4, 2, 1, 3: passes with no row left are skipped. It must be called only
  // while rows remain, or pass would run past the tables.
  int nextRowY() {
    if (!interlaced) return rowsDone;
    while (pass < 4 && kPassStart[pass] + passRow * kPassStep[pass] >= imgHeight) {
      ++pass;
      passRow = 0;
    }
    return kPassStart[pass] + passRow * kPassStep[pass];
  }

  bool decodeRow() {
    // Worked out before the counters below move on to the following row.
    const int y = imgTop + nextRowY();
    // Rows outside the screen are read too, since the compressed data can only be taken in
    // sequence.
    if (DGifGetLine(gif, line.data(), imgWidth) == GIF_ERROR) {
      failGiflib("bad image data in frame " + std::to_string(frames.size()));
      return false;
    }
    ++rowsDone;
    ++passRow;
    if (y >= 0 && y < height) {
      const int x0 = std::max(imgLeft, 0);
      const int x1 = std::min(imgLeft + imgWidth, width);
      uint8_t* out = canvas.data() + (static_cast<std::size_t>(y) * width + x0) * 4;
      for (int x = x0; x < x1; ++x, out += 4) {
        const int index = line[static_cast<std::size_t>(x - imgLeft)];
        // An index past the colour map shows nothing, like a transparent one.
        if (index == transparent || index >= static_cast<int>(palette.size())) continue;
        const GifColorType& c = palette[static_cast<std::size_t>(index)];
        out[0] = c.Red;
        out[1] = c.Green;
        out[2] = c.Blue;
        out[3] = 0xFF;
      }
    }
    if (rowsDone == imgHeight) endImage();
    return true;
  }

  void endImage() {
    inImage = false;
    Frame frame;
    frame.image.width = width;
    frame.image.height = height;
    frame.image.pixels = canvas;
    frame.delayMs = delayMs;
    frames.push_back(std::move(frame));

    previousDisposal = disposal;
    // Keeps only the part on the screen, so disposePrevious() stays inside the canvas: left 90 and
    // width 20 on a screen 100 wide give prevLeft 90 and prevWidth 10.
    prevLeft = std::clamp(imgLeft, 0, width);
    prevTop = std::clamp(imgTop, 0, height);
    prevWidth = std::clamp(imgLeft + imgWidth, 0, width) - prevLeft;
    prevHeight = std::clamp(imgTop + imgHeight, 0, height) - prevTop;
  }
};

// The desktop's GIF codec: the system's GIF library, fed from memory a record at a time.
class GiflibCodec : public GifDecoder::Codec {
 public:
  bool open(std::span<const uint8_t> bytes, std::string* error, std::size_t maxPixels,
            std::size_t maxFrames, std::size_t maxTotalPixels) override {
    GiflibState& d = state_;
    d.maxPixels = maxPixels;
    d.maxFrames = maxFrames;
    d.maxTotalPixels = maxTotalPixels;
    const auto failed = [&](std::string text) {
      d.fail(std::move(text));
      if (error) *error = d.error;
      return false;
    };
    // The size is tested first so the comparison stays within the input; the version after "GIF"
    // is not looked at.
    if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF", 3) != 0) {
      return failed("not a GIF image");
    }
    // Filled before DGifOpen, which reads the header through the callback at once. The copy also
    // lets the caller release its bytes after open().
    d.reader.bytes.assign(bytes.begin(), bytes.end());
    int code = 0;
    d.gif = DGifOpen(&d.reader, readFromMemory, &code);
    if (!d.gif) return failed("bad header: " + gifErrorText(code));
    d.width = d.gif->SWidth;
    d.height = d.gif->SHeight;
    if (d.width <= 0 || d.height <= 0) return failed("empty logical screen");
    if (static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) > maxPixels) {
      return failed("logical screen of " + std::to_string(d.width) + "x" +
                    std::to_string(d.height) + " pixels is too large");
    }
    // Zeroed pixels are fully transparent, so areas no image covers stay so.
    d.canvas.assign(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) * 4, 0);
    d.status = Status::Decoding;
    return true;
  }

  // Decodes at least one row per call if any is left, even when the deadline has passed, so
  // repeated calls always make progress. Records between images are handled without looking at the
  // clock.
  Status step(GifDecoder::Clock::time_point deadline) override {
    GiflibState& d = state_;
    bool decodedOne = false;
    while (d.status == Status::Decoding) {
      if (d.inImage) {
        // The clock is read after every row: a row is at most one frame's width of pixels.
        if (decodedOne && GifDecoder::Clock::now() >= deadline) break;
        if (!d.decodeRow()) break;
        decodedOne = true;
      } else if (!d.nextRecord()) {
        break;
      }
    }
    return d.status;
  }

  Status status() const override { return state_.status; }
  const std::string& error() const override { return state_.error; }
  // The limits, the frame numbers in errors and the check for an empty file use this vector's
  // size, so elements should stay in it while decoding goes on.
  std::vector<Frame>& frames() override { return state_.frames; }
  int width() const override { return state_.width; }
  int height() const override { return state_.height; }

 private:
  GiflibState state_;
};

std::unique_ptr<GifDecoder::Codec> makeGiflibCodec() {
  return std::make_unique<GiflibCodec>();
}

}  // namespace

GifDecoder::CodecFactory GifDecoder::defaultCodec() {
  return makeGiflibCodec;
}

// An unknown name gives an empty factory, which the caller must test for before calling it.
GifDecoder::CodecFactory GifDecoder::codecNamed(const std::string& name) {
  if (name == "library") return makeGiflibCodec;
  if (name == "stb") return makeStbCodec;
  return nullptr;
}

}  // namespace lb
