#pragma once

#include <string>

namespace lb {

// The sound output of a backend: a device (the desktop's audio device, the browser's Web Audio)
// that pulls interleaved stereo float samples from the mixer on its own schedule.
class AudioOut {
 public:
  virtual ~AudioOut() = default;
  virtual int sampleRate() const = 0;
  // What plays the sound ("pulseaudio", "alsa", "dummy", "web audio", ...).
  virtual const std::string& driver() const = 0;
};

}  // namespace lb
