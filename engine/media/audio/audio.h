#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/media/audio/mixer.h"

namespace lb {

// Where sounds go: the window's mixer, or nowhere (headless runs only trace them).
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void play(int channel, std::shared_ptr<const PcmClip> clip, bool loop, float volume) = 0;
  virtual void oneShot(int channel, std::shared_ptr<const PcmClip> clip, float volume) = 0;
  virtual void stop(int channel) = 0;
};

// Sounds by name: a WAV file "<dir>/<name>.wav", or a sound a provider makes (synthesized).
class ClipStore {
 public:
  using Provider = std::function<std::optional<PcmClip>(const std::string& name)>;
  explicit ClipStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
  void setProvider(Provider provider, std::vector<std::string> names);
  bool exists(const std::string& name) const;
  // Loaded (or made) once; null with one error line for a missing or broken sound.
  std::shared_ptr<const PcmClip> get(const std::string& name);
  void setErrorReporter(std::function<void(const std::string&)> report) {
    report_ = std::move(report);
  }

 private:
  std::filesystem::path dir_;
  Provider provider_;
  std::vector<std::string> providedNames_;
  std::map<std::string, std::shared_ptr<const PcmClip>> loaded_;
  std::map<std::string, bool> failed_;
  std::function<void(const std::string&)> report_;
};

// A channel of sound. play() starts its clip from the beginning, playOneShot() plays a clip
// over whatever plays, stop() silences all of it. Each call is written to the trace.
class AudioSource : public Component {
  LB_COMPONENT(AudioSource)
 public:
  AudioClip clip;
  bool loop = false;
  float volume = 1;
  bool playOnAwake = false;
  std::string channel;  // the name in the trace; the object's name when empty

  void play();
  void playOneShot(const AudioClip& clip);
  void stop();
  bool isPlaying() const { return playing_; }
  const std::string& channelName() const;
  void awake() override;
  void onDestroy() override;

 private:
  void send(const char* op, const AudioClip& c);
  int id_ = 0;
  bool playing_ = false;
};

void registerAudioClasses();

}  // namespace lb
