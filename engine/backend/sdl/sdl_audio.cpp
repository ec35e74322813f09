#include "engine/backend/sdl/sdl_audio.h"

#include <SDL.h>

namespace lb {

namespace {

// About 23 ms at 44.1 kHz: short enough that a tap's sound follows the tap, long enough not
// to starve on a busy machine.
constexpr int kBufferFrames = 1024;

}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(Mixer& mixer, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<SdlAudio> a(new SdlAudio());
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return fail(std::string("no audio (cannot start SDL audio): ") + SDL_GetError());
  a->audioInitialised_ = true;
  if (const char* name = SDL_GetCurrentAudioDriver()) a->driver_ = name;

  SDL_AudioSpec want{};
  want.freq = mixer.outputRate();
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = kBufferFrames;
  want.callback = &SdlAudio::callback;
  want.userdata = a.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware wants, and the mixer always
  // sees the format it was made for.
  a->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (a->device_ == 0) return fail("no audio device (" + a->driver_ + "): " + SDL_GetError());
  a->mixer_ = &mixer;
  a->sampleRate_ = have.freq;
  a->bufferFrames_ = have.samples;
  SDL_PauseAudioDevice(a->device_, 0);
  return a;
}

SdlAudio::~SdlAudio() {
  // Closing waits for a running callback to return.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // The last SDL piece to close shuts SDL down, so nothing it started (D-Bus, loaded
  // drivers) outlives the game's use of it.
  if (SDL_WasInit(0) == 0) SDL_Quit();
}

void SdlAudio::callback(void* user, uint8_t* stream, int len) {
  const SdlAudio* self = static_cast<const SdlAudio*>(user);
  float* out = reinterpret_cast<float*>(stream);
  const int frames = len / static_cast<int>(2 * sizeof(float));
  if (!self->mixer_) {
    SDL_memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  self->mixer_->mix(out, frames);
}

}  // namespace lb
