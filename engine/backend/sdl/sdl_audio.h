#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/media/audio/audio_out.h"
#include "engine/media/audio/mixer.h"

namespace lb {

// The sound card: an SDL audio device whose thread pulls interleaved stereo float samples
// from the mixer.
class SdlAudio : public AudioOut {
 public:
  // Opens the default output at the mixer's rate and starts it. Null, with `error` set, when
  // there is no usable audio device; the game then runs silent. The mixer must outlive the
  // returned object.
  static std::unique_ptr<SdlAudio> open(Mixer& mixer, std::string* error);
  // Stops the device; once it returns the device thread no longer touches the mixer.
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  int sampleRate() const override { return sampleRate_; }
  int bufferFrames() const { return bufferFrames_; }
  // The SDL audio driver in use ("pulseaudio", "alsa", "dummy", ...).
  const std::string& driver() const override { return driver_; }

 private:
  SdlAudio() = default;
  static void callback(void* user, uint8_t* stream, int len);

  Mixer* mixer_ = nullptr;
  uint32_t device_ = 0;
  bool audioInitialised_ = false;
  int sampleRate_ = 0;
  int bufferFrames_ = 0;
  std::string driver_;
};

}  // namespace lb
