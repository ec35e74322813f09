/*
 * Forwards each decoding call to a codec object that a factory makes, so the decoding itself can
 * be swapped without changing callers. A placeholder codec stands in from construction until
 * open() replaces it, after which step() drives the work and the accessors read the current
 * codec's results.
 */
#include "engine/media/gif/gif_decoder.h"

namespace lb {

namespace {

// Before open() a decoder reports a failure with this reason.
class Unopened : public GifDecoder::Codec {
 public:
  bool open(std::span<const uint8_t>, std::string*, std::size_t, std::size_t,
            std::size_t) override {
    return false;
  }
  // Fails at once whatever the deadline, so a loop that steps until failure or completion ends.
  GifDecoder::Status step(GifDecoder::Clock::time_point) override {
    return GifDecoder::Status::Failed;
  }
  GifDecoder::Status status() const override { return GifDecoder::Status::Failed; }
  const std::string& error() const override { return error_; }
  std::vector<GifDecoder::Frame>& frames() override { return frames_; }
  int width() const override { return 0; }
  int height() const override { return 0; }

 private:
  std::string error_ = "GIF: nothing opened";
  std::vector<GifDecoder::Frame> frames_;
};

}  // namespace

GifDecoder::GifDecoder() : GifDecoder(defaultCodec()) {}
// A null factory falls back to the default one, and the placeholder keeps impl_ non-null, so the
// forwarding methods need no check.
GifDecoder::GifDecoder(CodecFactory codec)
    : factory_(codec ? codec : defaultCodec()), impl_(std::make_unique<Unopened>()) {}
GifDecoder::~GifDecoder() = default;

bool GifDecoder::open(std::span<const uint8_t> bytes, std::string* error, std::size_t maxPixels,
                      std::size_t maxFrames, std::size_t maxTotalPixels) {
  // Each open starts with a new codec; the old one is destroyed, so references into its frames or
  // error text must not be kept across this call.
  impl_ = factory_();
  return impl_->open(bytes, error, maxPixels, maxFrames, maxTotalPixels);
}

GifDecoder::Status GifDecoder::step(Clock::time_point deadline) {
  return impl_->step(deadline);
}
GifDecoder::Status GifDecoder::status() const {
  return impl_->status();
}
const std::string& GifDecoder::error() const {
  return impl_->error();
}
const std::vector<GifDecoder::Frame>& GifDecoder::frames() const {
  // Constness does not pass through the owning pointer, so the codec's non-const frames() can be
  // called here.
  return impl_->frames();
}
std::vector<GifDecoder::Frame>& GifDecoder::frames() {
  return impl_->frames();
}
int GifDecoder::width() const {
  return impl_->width();
}
int GifDecoder::height() const {
  return impl_->height();
}

}  // namespace lb
