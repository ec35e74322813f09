#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/net/image_codec.h"

namespace lb {

// Decodes an animated GIF a little at a time, so that a thread that has other work never
// spends long on it: each step() decodes until its deadline has passed (at least one row).
// Frames come out fully composited (disposal and transparency applied) as RGBA of the logical
// screen size.
class GifDecoder {
 public:
  struct Frame {
    ImageRGBA image;
    int delayMs = 100;
  };
  enum class Status { Decoding, Done, Failed };
  using Clock = std::chrono::steady_clock;
  // A step with no deadline decodes to the end.
  static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

  // What decodes the frames: the desktop's GIF library, or the decoder that compiles anywhere
  // (the web build's). Each keeps the limits of open() and fails with a reason on bad bytes.
  class Codec {
   public:
    virtual ~Codec() = default;
    virtual bool open(std::span<const uint8_t> bytes, std::string* error, std::size_t maxPixels,
                      std::size_t maxFrames, std::size_t maxTotalPixels) = 0;
    virtual Status step(Clock::time_point deadline) = 0;
    virtual Status status() const = 0;
    virtual const std::string& error() const = 0;
    virtual std::vector<Frame>& frames() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
  };
  using CodecFactory = std::unique_ptr<Codec> (*)();
  // The codec of this build, and each codec by name where it is built in ("library" on the
  // desktop, "stb" everywhere; null otherwise).
  static CodecFactory defaultCodec();
  static CodecFactory codecNamed(const std::string& name);
  static std::unique_ptr<Codec> makeStbCodec();

  GifDecoder();
  explicit GifDecoder(CodecFactory codec);
  ~GifDecoder();
  // The most pixels all frames of one GIF may hold together: every frame is kept, and a player
  // keeps them again as textures, so this bounds what a GIF costs (24 MB of frames here). The
  // same number bounds the pixels decoded, all frames' own rectangles together, so that frames
  // larger than a small screen cannot make the work far outgrow what is kept.
  static constexpr std::size_t kMaxTotalPixels = 6u << 20;

  // Takes a copy of the bytes; checks the header at once. Limits the logical screen (and each
  // frame's own rectangle) to `maxPixels`, the number of frames to `maxFrames`, and both the
  // pixels of all frames together, which are all kept, and the pixels of all frames' rectangles
  // together, which are all decoded, to `maxTotalPixels`.
  bool open(std::span<const uint8_t> bytes, std::string* error,
            std::size_t maxPixels = 2048u * 2048u, std::size_t maxFrames = 1000,
            std::size_t maxTotalPixels = kMaxTotalPixels);
  Status step(Clock::time_point deadline);
  Status status() const;
  const std::string& error() const;
  const std::vector<Frame>& frames() const;
  // The frames decoded so far, for a caller that takes their pictures over (moves them out).
  std::vector<Frame>& frames();
  int width() const;
  int height() const;

 private:
  CodecFactory factory_;
  std::unique_ptr<Codec> impl_;
};

}  // namespace lb
