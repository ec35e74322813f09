// The GIF codec that compiles anywhere (the web build's). It walks the file's blocks first, so
// that every limit is checked before a pixel is decoded, then decodes frame by frame.

#include <cstring>
#include <memory>

#include "engine/media/gif/gif_decoder.h"
#include "engine/platform/stb/stb_impl.h"

namespace lb {

namespace {

using Status = GifDecoder::Status;
using Frame = GifDecoder::Frame;

// Players treat a delay of 0 or 10 ms as "as fast as possible" and show 100 ms instead.
constexpr int kMinDelayMs = 20;
constexpr int kDefaultDelayMs = 100;

struct Layout {
  int width = 0, height = 0;
  std::size_t frames = 0;
  std::size_t decodedPixels = 0;  // of all frames' own rectangles
  std::string problem;            // empty when the blocks are well formed and within the limits
};

// Reads the block structure: the logical screen, each image's rectangle, the sub-blocks.
Layout walk(std::span<const uint8_t> b, std::size_t maxPixels, std::size_t maxFrames) {
  Layout out;
  const auto cut = [&] {
    out.problem = "the file is cut short";
    return out;
  };
  if (b.size() < 13) return cut();
  out.width = b[6] | (b[7] << 8);
  out.height = b[8] | (b[9] << 8);
  if (out.width <= 0 || out.height <= 0) {
    out.problem = "empty logical screen";
    return out;
  }
  if (static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) > maxPixels) {
    out.problem = "logical screen of " + std::to_string(out.width) + "x" +
                  std::to_string(out.height) + " pixels is too large";
    return out;
  }
  std::size_t at = 13;
  const bool globalColours = (b[10] & 0x80) != 0;
  if (globalColours) at += 3u * (2u << (b[10] & 7));
  const auto skipSubBlocks = [&]() {
    while (at < b.size()) {
      const std::size_t n = b[at++];
      if (n == 0) return true;
      at += n;
    }
    return false;
  };
  while (true) {
    if (at >= b.size()) return cut();
    const uint8_t kind = b[at++];
    if (kind == 0x3B) return out;
    if (kind == 0x21) {
      if (at >= b.size()) return cut();
      ++at;
      if (!skipSubBlocks()) return cut();
    } else if (kind == 0x2C) {
      if (b.size() - at < 9) return cut();
      const std::size_t w = b[at + 4] | (b[at + 5] << 8), h = b[at + 6] | (b[at + 7] << 8);
      const uint8_t packed = b[at + 8];
      at += 9;
      if (w * h > maxPixels) {
        out.problem =
            "frame of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is too large";
        return out;
      }
      out.decodedPixels += w * h;
      if (!(packed & 0x80) && !globalColours) {
        out.problem = "a frame with no colour map";
        return out;
      }
      if (packed & 0x80) at += 3u * (2u << (packed & 7));
      ++at;  // the LZW code size
      if (!skipSubBlocks()) return cut();
      if (++out.frames > maxFrames) {
        out.problem = "more than " + std::to_string(maxFrames) + " frames";
        return out;
      }
    } else {
      out.problem = "bad record";
      return out;
    }
  }
}

class StbGifCodec : public GifDecoder::Codec {
 public:
  bool open(std::span<const uint8_t> bytes, std::string* error, std::size_t maxPixels,
            std::size_t maxFrames, std::size_t maxTotalPixels) override {
    const auto failed = [&](const std::string& text) {
      fail(text);
      if (error) *error = error_;
      return false;
    };
    if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF", 3) != 0)
      return failed("not a GIF image");
    const Layout layout = walk(bytes, maxPixels, maxFrames);
    width_ = layout.width;
    height_ = layout.height;
    // The screen is checked at once; what the frames hold is found when decoding starts, as
    // the desktop's codec finds it frame by frame, before any frame is decoded.
    if (width_ <= 0 || height_ <= 0 ||
        static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) > maxPixels)
      return failed(layout.problem.empty() ? "empty logical screen" : layout.problem);
    const std::size_t screen = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    deferred_ = layout.problem;
    if (deferred_.empty() && layout.frames == 0) deferred_ = "no frames";
    if (deferred_.empty() && layout.decodedPixels > maxTotalPixels)
      deferred_ = "frames decode more than " + std::to_string(maxTotalPixels) + " pixels";
    if (deferred_.empty() && layout.frames > maxTotalPixels / screen)
      deferred_ = std::to_string(layout.frames) + " frames of " + std::to_string(width_) + "x" +
                  std::to_string(height_) + " hold more than " + std::to_string(maxTotalPixels) +
                  " pixels";
    bytes_.assign(bytes.begin(), bytes.end());
    std::string why;
    reader_ = std::make_unique<stb::GifReader>(bytes_, &why);
    status_ = Status::Decoding;
    return true;
  }

  // Frame after frame until the deadline has passed (at least one frame a step): this decoder
  // cannot stop inside a frame, and the limits of open() bound each one.
  Status step(GifDecoder::Clock::time_point deadline) override {
    if (status_ != Status::Decoding) return status_;
    if (!deferred_.empty()) {
      fail(deferred_);
      return status_;
    }
    bool decodedOne = false;
    while (!decodedOne || GifDecoder::Clock::now() < deadline) {
      const uint8_t* twoBack =
          frames_.size() >= 2 ? frames_[frames_.size() - 2].image.pixels.data() : nullptr;
      Frame f;
      int w = 0, h = 0, delay = 0;
      std::string why;
      switch (reader_->next(twoBack, &f.image.pixels, &w, &h, &delay, &why)) {
        case stb::GifReader::Next::Failed:
          fail(why);
          return status_;
        case stb::GifReader::Next::End:
          reader_.reset();
          bytes_.clear();
          status_ = Status::Done;
          return status_;
        case stb::GifReader::Next::Frame:
          break;
      }
      if (w != width_ || h != height_) {
        fail("the decoded screen differs from the declared one");
        return status_;
      }
      f.image.width = w;
      f.image.height = h;
      f.delayMs = delay < kMinDelayMs ? kDefaultDelayMs : delay;
      frames_.push_back(std::move(f));
      decodedOne = true;
    }
    return status_;
  }

  Status status() const override { return status_; }
  const std::string& error() const override { return error_; }
  std::vector<Frame>& frames() override { return frames_; }
  int width() const override { return width_; }
  int height() const override { return height_; }

 private:
  void fail(const std::string& text) {
    error_ = "GIF: " + text;
    status_ = Status::Failed;
    frames_.clear();
    reader_.reset();
    bytes_.clear();
  }
  std::vector<uint8_t> bytes_;
  std::unique_ptr<stb::GifReader> reader_;  // reads bytes_
  std::string deferred_;                    // a limit the frames break, said at the first step
  Status status_ = Status::Failed;
  std::string error_;
  std::vector<Frame> frames_;
  int width_ = 0, height_ = 0;
};

}  // namespace

std::unique_ptr<GifDecoder::Codec> GifDecoder::makeStbCodec() {
  return std::make_unique<StbGifCodec>();
}

}  // namespace lb
