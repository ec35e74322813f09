#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lb {

// A sound in memory: mono float samples in [-1, 1].
struct PcmClip {
  std::string name;
  int sampleRate = 44100;
  std::vector<float> samples;
};

// Mixes the engine's audio sources. Each source is a channel: play() replaces what the
// channel plays and starts from the beginning (looping or not), oneShot() adds a voice over
// whatever plays on the channel, stop() silences every voice of the channel.
// Called from the main thread; mix() is called from the audio device's thread.
class Mixer {
 public:
  explicit Mixer(int outputRate = 44100);
  void play(int channel, std::shared_ptr<const PcmClip> clip, bool loop, float volume);
  void oneShot(int channel, std::shared_ptr<const PcmClip> clip, float volume);
  void stop(int channel);
  void stopAll();
  // Paused, every voice holds where it is and the output is silent (the game is away); muted,
  // the voices play on unheard, so that sound comes back in step with the game.
  void setPaused(bool paused);
  void setMuted(bool muted);
  bool paused() const;
  bool muted() const;
  // Interleaved stereo float output, `frames` frames.
  void mix(float* out, int frames);
  int activeVoices() const;
  int outputRate() const { return rate_; }

 private:
  struct Voice {
    int channel;
    std::shared_ptr<const PcmClip> clip;
    double pos;
    double step;
    bool loop;
    float volume;
    bool oneShot;
  };
  int rate_;
  mutable std::mutex mutex_;
  std::vector<Voice> voices_;
  bool paused_ = false;
  bool muted_ = false;
};

}  // namespace lb
