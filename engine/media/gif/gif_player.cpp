#include "engine/media/gif/gif_player.h"

#include <algorithm>
#include <chrono>

#include "engine/core/scheduler.h"
#include "engine/core/world.h"
#include "engine/media/gif/gif_decoder.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"

namespace lb {

namespace {
// Players of every world share one counter so that their textures never share a name.
uint64_t g_playerCount = 0;
// A frame shown for no time at all would spin the animation; browsers treat such GIFs alike.
constexpr int kMinDelayMs = 20;
}  // namespace

LB_REGISTER(GifPlayer, Component) {
  b.field("fileName", &GifPlayer::fileName)
      .field("autoPlay", &GifPlayer::autoPlay)
      .field("threadedDecoder", &GifPlayer::threadedDecoder)
      .field("decodeBudgetMs", &GifPlayer::decodeBudgetMs)
      .field("loop", &GifPlayer::loop)
      .op("initialise", &GifPlayer::initialise)
      .op("play", &GifPlayer::play)
      .op("pause", &GifPlayer::pause);
}

Notice::Id Notice::subscribe(std::function<void()> fn) {
  subscribers_.emplace_back(++next_, std::move(fn));
  return next_;
}

void Notice::unsubscribe(Id id) {
  std::erase_if(subscribers_, [id](const auto& s) { return s.first == id; });
}

void Notice::send() {
  // A copy: a subscriber may change the list while it runs.
  const auto list = subscribers_;
  for (const auto& [id, fn] : list) {
    const bool still = std::any_of(subscribers_.begin(), subscribers_.end(),
                                   [id = id](const auto& s) { return s.first == id; });
    if (still && fn) fn();
  }
}

GifPlayer::GifPlayer() : texturePrefix_("gif/" + std::to_string(++g_playerCount) + "/") {}

GifPlayer::~GifPlayer() = default;

std::string GifPlayer::frameTexture(int i) const {
  return texturePrefix_ + std::to_string(i);
}

void GifPlayer::awake() {
  if (!object().get<Image>()) object().add<Image>();
}

// The frames of the picture shown before are freed: a player that is given one GIF after
// another keeps only the last one.
void GifPlayer::dropFrames() {
  for (std::size_t i = 0; i < framePut_.size(); ++i)
    if (framePut_[i]) world().textures().drop(frameTexture(static_cast<int>(i)));
  framePut_.clear();
}

void GifPlayer::initialise() {
  generation_ = std::make_shared<uint64_t>(generation_ ? *generation_ + 1 : 1);
  dropFrames();
  decoder_.reset();
  frameDelaysMs_.clear();
  frame_ = 0;
  frameTime_ = 0;
  width_ = height_ = 0;
  playing_ = false;
  error_.clear();
  if (Image* image = object().get<Image>()) image->overrideTexture.clear();
  if (fileName.empty()) {
    state_ = State::Idle;
    return;
  }
  state_ = State::Loading;
  const std::weak_ptr<uint64_t> alive = generation_;
  const uint64_t generation = *generation_;
  // Decoded whole with the download, off the main thread (or, in a deterministic world, before
  // the frame it is delivered in); otherwise the main thread steps through it in update().
  std::shared_ptr<GifDecoder> decoded;
  AfterFetch after;
  if (world().settings().deterministic || (threadedDecoder && Downloader::worksOffMainThread())) {
    decoded = std::make_shared<GifDecoder>();
    after = [decoded](DownloadResult& r) {
      if (decoded->open(r.bytes, nullptr)) decoded->step(GifDecoder::kNoDeadline);
      r.bytes.clear();
    };
  }
  world().scheduler().download(
      fileName, limits,
      [this, alive, generation, decoded](const DownloadResult& r) {
        const auto current = alive.lock();
        if (current && *current == generation) received(r, decoded);
      },
      std::move(after));
}

void GifPlayer::received(const DownloadResult& result, std::shared_ptr<GifDecoder> decoded) {
  if (!result.ok()) {
    fail("cannot fetch: " + result.error);
    return;
  }
  if (decoded) {
    decoder_ = std::move(decoded);
  } else {
    decoder_ = std::make_shared<GifDecoder>();
    decoder_->open(result.bytes, nullptr);
  }
  width_ = decoder_->width();
  height_ = decoder_->height();
  state_ = State::Decoding;
  // A picture that cannot be read fails at once; one decoded already is ready in this frame's
  // update, as one the main thread decodes is, and plays from the next.
  if (decoder_->status() == GifDecoder::Status::Failed) settleDecoding(decoder_->status());
}

void GifPlayer::settleDecoding(GifDecoder::Status status) {
  if (status == GifDecoder::Status::Failed)
    fail("not a readable GIF: " + decoder_->error());
  else if (status == GifDecoder::Status::Done)
    finishDecoding();
}

void GifPlayer::fail(const std::string& why) {
  state_ = State::Failed;
  playing_ = false;
  error_ = why;
  decoder_.reset();
  world().log("GIF " + fileName + ": " + why);
  loadError.send();
}

void GifPlayer::play() {
  if (state_ == State::Ready) playing_ = true;
}

void GifPlayer::pause() {
  playing_ = false;
}

void GifPlayer::update() {
  if (state_ == State::Decoding) {
    GifDecoder::Status status = decoder_->status();
    if (status == GifDecoder::Status::Decoding) {
      const auto budget = std::chrono::duration<float, std::milli>(std::max(0.0f, decodeBudgetMs));
      status = decoder_->step(GifDecoder::Clock::now() +
                              std::chrono::duration_cast<GifDecoder::Clock::duration>(budget));
    }
    settleDecoding(status);
    return;
  }
  if (state_ != State::Ready || !playing_ || frameCount() < 2) return;
  frameTime_ += static_cast<double>(world().deltaTime()) * 1000.0;
  int next = frame_;
  while (frameTime_ >= frameDelaysMs_[static_cast<std::size_t>(next)]) {
    frameTime_ -= frameDelaysMs_[static_cast<std::size_t>(next)];
    if (next + 1 < frameCount()) {
      ++next;
    } else if (loop) {
      next = 0;
    } else {
      playing_ = false;
      frameTime_ = 0;
      break;
    }
  }
  // Only the frame that ends up on screen is put into the store.
  if (next != frame_) showFrame(next);
}

void GifPlayer::finishDecoding() {
  const auto& frames = decoder_->frames();
  if (frames.empty()) {
    fail("the GIF holds no picture");
    return;
  }
  for (const auto& f : frames) frameDelaysMs_.push_back(std::max(kMinDelayMs, f.delayMs));
  framePut_.assign(frames.size(), false);
  state_ = State::Ready;
  showFrame(0);
  if (autoPlay) playing_ = true;
  ready.send();
}

void GifPlayer::showFrame(int i) {
  frame_ = i;
  const auto index = static_cast<std::size_t>(i);
  if (!framePut_[index] && decoder_) {
    // Moved, not copied: a frame lives either in the decoder or in the store.
    world().textures().put(frameTexture(i), std::move(decoder_->frames()[index].image));
    framePut_[index] = true;
    // Once every frame lives in the store the decoder's copies are no longer needed.
    if (std::all_of(framePut_.begin(), framePut_.end(), [](bool b) { return b; })) decoder_.reset();
  }
  if (Image* image = object().get<Image>()) image->overrideTexture = frameTexture(i);
}

void GifPlayer::onDestroy() {
  generation_.reset();
  dropFrames();
  decoder_.reset();
}

void registerGifClasses() {
  GifPlayer::staticClass();
}

}  // namespace lb
