#include "engine/media/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace lb {

namespace {

// Below the knee the signal passes untouched, so a single quiet voice sounds exactly as
// recorded; above it tanh bends the sum smoothly towards +-1 instead of wrapping or hard
// clipping when several loud voices overlap. Value and slope are continuous at the knee.
constexpr float kKnee = 0.75f;

float softClip(float x) {
  const float a = std::fabs(x);
  if (a <= kKnee) return x;
  if (!std::isfinite(a)) return std::isnan(x) ? 0.0f : std::copysign(1.0f, x);
  const float bent = kKnee + (1.0f - kKnee) * std::tanh((a - kKnee) / (1.0f - kKnee));
  return std::copysign(std::min(bent, 1.0f), x);
}

bool playable(const std::shared_ptr<const PcmClip>& clip) {
  return clip && clip->sampleRate > 0 && !clip->samples.empty();
}

}  // namespace

Mixer::Mixer(int outputRate) : rate_(outputRate > 0 ? outputRate : 44100) {}

void Mixer::play(int channel, std::shared_ptr<const PcmClip> clip, bool loop, float volume) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(voices_, [channel](const Voice& v) { return v.channel == channel; });
  if (!playable(clip)) return;
  const double step = static_cast<double>(clip->sampleRate) / rate_;
  voices_.push_back(
      Voice{channel, std::move(clip), 0.0, step, loop, std::clamp(volume, 0.0f, 1.0f), false});
}

void Mixer::oneShot(int channel, std::shared_ptr<const PcmClip> clip, float volume) {
  if (!playable(clip)) return;
  const double step = static_cast<double>(clip->sampleRate) / rate_;
  const std::lock_guard<std::mutex> lock(mutex_);
  voices_.push_back(
      Voice{channel, std::move(clip), 0.0, step, false, std::clamp(volume, 0.0f, 1.0f), true});
}

void Mixer::stop(int channel) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(voices_, [channel](const Voice& v) { return v.channel == channel; });
}

void Mixer::stopAll() {
  const std::lock_guard<std::mutex> lock(mutex_);
  voices_.clear();
}

void Mixer::setPaused(bool paused) {
  const std::lock_guard<std::mutex> lock(mutex_);
  paused_ = paused;
}

void Mixer::setMuted(bool muted) {
  const std::lock_guard<std::mutex> lock(mutex_);
  muted_ = muted;
}

bool Mixer::paused() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

bool Mixer::muted() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return muted_;
}

void Mixer::mix(float* out, int frames) {
  if (!out || frames <= 0) return;
  std::fill(out, out + 2 * static_cast<std::size_t>(frames), 0.0f);
  {
    // The sum is gathered in the left slot of each frame and copied to the right one at the
    // end: the clips are mono, and the device thread must not allocate a scratch buffer.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) return;
    for (Voice& v : voices_) {
      const std::vector<float>& s = v.clip->samples;
      const std::size_t n = s.size();
      const double length = static_cast<double>(n);
      bool finished = false;
      for (int f = 0; f < frames; ++f) {
        const std::size_t i = static_cast<std::size_t>(v.pos);
        const float t = static_cast<float>(v.pos - static_cast<double>(i));
        // The sample after the last one is the first again for a loop (no click at the
        // seam) and silence for a clip that ends.
        const float next = i + 1 < n ? s[i + 1] : (v.loop ? s[0] : 0.0f);
        out[2 * f] += v.volume * (s[i] + (next - s[i]) * t);
        v.pos += v.step;
        if (v.pos >= length) {
          if (!v.loop) {
            finished = true;
            break;
          }
          v.pos = std::fmod(v.pos, length);
        }
      }
      // A finished voice keeps pos at the end; the sweep below drops it.
      if (finished) v.pos = length;
    }
    std::erase_if(voices_, [](const Voice& v) {
      return !v.loop && v.pos >= static_cast<double>(v.clip->samples.size());
    });
    if (muted_) {
      std::fill(out, out + 2 * static_cast<std::size_t>(frames), 0.0f);
      return;
    }
  }
  for (int f = 0; f < frames; ++f) {
    const float y = softClip(out[2 * f]);
    out[2 * f] = y;
    out[2 * f + 1] = y;
  }
}

int Mixer::activeVoices() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(voices_.size());
}

}  // namespace lb
