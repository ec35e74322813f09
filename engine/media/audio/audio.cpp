/*
 * Finds sounds by name, keeps each loaded clip for sharing, and plays them for components through
 * the world's sink. A play or one-shot call is traced first; then, if the world has a sink, the
 * clip is fetched from the store and handed over under the source's id. That id is given out in
 * awake(), so a source must wake before it starts a sound.
 */
#include "engine/media/audio/audio.h"

#include <algorithm>

#include "engine/core/world.h"
#include "engine/media/audio/wav.h"

namespace lb {

void ClipStore::setProvider(Provider provider, std::vector<std::string> names) {
  provider_ = std::move(provider);
  providedNames_ = std::move(names);
}

bool ClipStore::exists(const std::string& name) const {
  if (std::find(providedNames_.begin(), providedNames_.end(), name) != providedNames_.end())
    return true;
  // A name such as "a/b" or "../a" never becomes a path; provided names were matched above and may
  // contain either.
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(dir_ / (name + ".wav"), ec);
}

std::shared_ptr<const PcmClip> ClipStore::get(const std::string& name) {
  if (auto it = loaded_.find(name); it != loaded_.end()) return it->second;
  if (failed_.count(name)) return nullptr;
  std::optional<PcmClip> clip;
  std::string err;
  const auto file = dir_ / (name + ".wav");
  std::error_code ec;
  if (name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
      std::filesystem::is_regular_file(file, ec)) {
    // A file wins over the provider, and one that fails to load is reported without trying the
    // provider.
    clip = loadWav(file, &err);
  } else if (provider_) {
    clip = provider_(name);
    if (!clip) err = "no sound named '" + name + "' (no " + file.string() + " and no recipe)";
  } else {
    err = "no sound named '" + name + "' (" + file.string() + " does not exist)";
  }
  if (!clip) {
    // Remembered so that repeated requests report once; the name stays failed even if a file or
    // provider turns up later.
    failed_[name] = true;
    if (report_) report_(err);
    return nullptr;
  }
  clip->name = name;
  auto shared = std::make_shared<const PcmClip>(std::move(*clip));
  loaded_[name] = shared;
  return shared;
}

LB_REGISTER(AudioSource, Component) {
  b.field("clip", &AudioSource::clip)
      .field("loop", &AudioSource::loop)
      .field("volume", &AudioSource::volume)
      .field("playOnAwake", &AudioSource::playOnAwake)
      .field("channel", &AudioSource::channel)
      .op("Play", &AudioSource::play)
      .op("Stop", &AudioSource::stop);
}

const std::string& AudioSource::channelName() const {
  return channel.empty() ? object().name() : channel;
}

void AudioSource::awake() {
  // Shared by all sources, so ids run 1, 2, 3 and 0 means not yet awake.
  static int next = 0;
  id_ = ++next;
  if (playOnAwake && !clip.empty()) play();
}

void AudioSource::onDestroy() {
  if (playing_ && world().audio()) world().audio()->stop(id_);
}

void AudioSource::send(const char* op, const AudioClip& c) {
  if (!world().tracing("sound")) return;
  world().trace("sound", {{"channel", channelName()}, {"op", op}, {"clip", c.name}});
}

void AudioSource::play() {
  send("play", clip);
  // Set even without a sink or a loadable clip, so isPlaying() answers the same in a silent run.
  playing_ = true;
  if (AudioSink* sink = world().audio()) {
    if (auto pcm = world().clips().get(clip.name)) sink->play(id_, pcm, loop, volume);
  }
}

void AudioSource::playOneShot(const AudioClip& c) {
  send("oneshot", c);
  if (AudioSink* sink = world().audio()) {
    if (auto pcm = world().clips().get(c.name)) sink->oneShot(id_, pcm, volume);
  }
}

void AudioSource::stop() {
  send("stop", clip);
  playing_ = false;
  if (AudioSink* sink = world().audio()) sink->stop(id_);
}

void registerAudioClasses() {
  AudioSource::staticClass();
}

}  // namespace lb
