/*
 * Checks the mixer's output sample by sample and the WAV reader's results value by value. The
 * mixer tests build short clips in memory, start them on channels and pull the result through a
 * helper that also compares the two stereo sides; one test mixes on a second thread instead. The
 * WAV tests assemble file bytes from a small description, damage them where an error is wanted,
 * and pass them to the decoder directly or through a temporary folder. The damaging edits use
 * fixed byte offsets, so they depend on the exact order in which the bytes are assembled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/media/audio/mixer.h"
#include "engine/media/audio/wav.h"

namespace lb {
namespace {

using ClipPtr = std::shared_ptr<const PcmClip>;

// Inside a flat clip the reading position makes no difference, so a mix shows plain sums of value
// times volume.
ClipPtr constantClip(float value, int samples, int rate = 44100) {
  auto clip = std::make_shared<PcmClip>();
  clip->name = "constant";
  clip->sampleRate = rate;
  clip->samples.assign(samples, value);
  return clip;
}

// The phase is computed from i, not added up, so rounding does not drift. At 441 Hz and a rate of
// 44100 one period is 100 samples.
ClipPtr sineClip(double hz, int samples, int rate, float amplitude = 0.5f) {
  auto clip = std::make_shared<PcmClip>();
  clip->name = "sine";
  clip->sampleRate = rate;
  for (int i = 0; i < samples; ++i)
    clip->samples.push_back(amplitude *
                            static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate)));
  return clip;
}

// Mixes `frames` frames and returns the left channel, checking the right one matches it.
std::vector<float> mixMono(Mixer& mixer, int frames) {
  // The odd fill value shows up in the results if mix() adds to the buffer or leaves part of it
  // unwritten.
  std::vector<float> stereo(2 * frames, 123.0f);
  mixer.mix(stereo.data(), frames);
  std::vector<float> left(frames);
  for (int i = 0; i < frames; ++i) {
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(stereo[2 * i], stereo[2 * i + 1]) << "frame " << i;
    left[i] = stereo[2 * i];
  }
  return left;
}

TEST(MixerChannels, OneShotsOverlapAndStopSilencesEveryVoiceOfTheChannel) {
  Mixer mixer(44100);
  const ClipPtr clip = constantClip(0.2f, 1000);
  mixer.oneShot(3, clip, 1.0f);
  mixer.oneShot(3, clip, 1.0f);
  mixer.oneShot(4, clip, 0.5f);
  EXPECT_EQ(mixer.activeVoices(), 3);
  // 0.2 + 0.2 + 0.5 × 0.2 = 0.5. The 100 frames use a tenth of the clips, so the voices are still
  // running when stop() is tried.
  for (const float v : mixMono(mixer, 100)) ASSERT_NEAR(v, 0.5f, 1e-6f);

  // Both voices of channel 3 go and channel 4 is left with 0.5 × 0.2 = 0.1.
  mixer.stop(3);
  EXPECT_EQ(mixer.activeVoices(), 1);
  for (const float v : mixMono(mixer, 100)) ASSERT_NEAR(v, 0.1f, 1e-6f);

  mixer.stopAll();
  EXPECT_EQ(mixer.activeVoices(), 0);
  for (const float v : mixMono(mixer, 100)) ASSERT_EQ(v, 0.0f);
}

TEST(MixerChannels, PlayReplacesTheChannelAndRestartsFromTheBeginning) {
  Mixer mixer(44100);
  auto ramp = std::make_shared<PcmClip>();
  // Sample i holds i / 2000, so an output value tells the reading position. The rate stays at
  // PcmClip's default, and the expected values need it to match the mixer's 44100, one sample a
  // frame.
  for (int i = 0; i < 1000; ++i) ramp->samples.push_back(i / 2000.0f);
  mixer.oneShot(1, constantClip(0.3f, 1000), 1.0f);
  mixer.oneShot(2, constantClip(0.1f, 1000), 1.0f);
  mixer.play(1, ramp, false, 1.0f);
  EXPECT_EQ(mixer.activeVoices(), 2) << "play() must drop the one-shot of its channel only";

  // The ramp begins at 0, so the first frame holds just the 0.1 of channel 2. Had the 0.3 one-shot
  // survived, it would be 0.4.
  std::vector<float> out = mixMono(mixer, 300);
  EXPECT_NEAR(out[0], 0.1f, 1e-6f);
  EXPECT_NEAR(out[299], 0.1f + 299 / 2000.0f, 1e-6f);

  // Without a restart the ramp would go on at sample 300 and the first frame would be 0.1 + 0.15 =
  // 0.25.
  mixer.play(1, ramp, false, 1.0f);
  out = mixMono(mixer, 10);
  EXPECT_NEAR(out[0], 0.1f, 1e-6f) << "a second play() starts the clip again";
  EXPECT_NEAR(out[9], 0.1f + 9 / 2000.0f, 1e-6f);

  // A clip that cannot be played still stops what the channel played.
  mixer.play(1, nullptr, false, 1.0f);
  // The voice left is the one-shot of channel 2, which has played 310 of its 1000 samples.
  EXPECT_EQ(mixer.activeVoices(), 1);
}

// Paused, a ramp holds its place and nothing is heard; muted, it plays on unheard. Either way
// the sound that comes back is where the ramp would be had the mixer only done what it was
// told: held while paused, moved on while muted.
TEST(MixerChannels, PausedVoicesHoldTheirPlaceAndMutedOnesPlayOnUnheard) {
  struct Case {
    const char* name;
    bool pause, mute;
    int heardAfter;  // the ramp's sample heard first once the sound is back
  };
  // 100 frames are played before the switch and 200 during it. Muted, the ramp reaches 100 + 200 =
  // 300; paused, it stays at 100, and pausing wins when both are set.
  const Case cases[] = {
      {"paused", true, false, 100},
      {"muted", false, true, 300},
      {"paused and muted", true, true, 100},
  };
  auto ramp = std::make_shared<PcmClip>();
  for (int i = 0; i < 1000; ++i) ramp->samples.push_back(i / 2000.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mixer mixer(44100);
    mixer.play(1, ramp, false, 1.0f);
    mixMono(mixer, 100);
    mixer.setPaused(c.pause);
    mixer.setMuted(c.mute);
    EXPECT_EQ(mixer.paused(), c.pause);
    EXPECT_EQ(mixer.muted(), c.mute);
    for (const float v : mixMono(mixer, 200)) ASSERT_EQ(v, 0.0f);
    // A voice that is held or unheard still counts as active.
    EXPECT_EQ(mixer.activeVoices(), 1);
    mixer.setPaused(false);
    mixer.setMuted(false);
    const std::vector<float> back = mixMono(mixer, 10);
    EXPECT_NEAR(back[0], c.heardAfter / 2000.0f, 1e-6f);
  }
}

// The value linear interpolation gives at `pos` of a clip; past the last sample comes the
// first one again for a loop, silence otherwise.
float interpolated(const std::vector<float>& s, double pos, bool loop) {
  // With 100 samples, position 99.5 lies halfway between the last sample and the first one for a
  // loop, or halfway to silence otherwise. Position 100 wraps to 0 or gives 0.
  const std::size_t n = s.size();
  if (loop) pos = std::fmod(pos, static_cast<double>(n));
  if (pos >= static_cast<double>(n)) return 0.0f;
  const std::size_t i = static_cast<std::size_t>(pos);
  const float next = i + 1 < n ? s[i + 1] : (loop ? s[0] : 0.0f);
  return s[i] + (next - s[i]) * static_cast<float>(pos - static_cast<double>(i));
}

class MixerLoop : public ::testing::TestWithParam<int> {};

TEST_P(MixerLoop, WrapsWithoutAGapAndAFinishedClipIsRemoved) {
  const int clipRate = GetParam();
  auto period = std::make_shared<PcmClip>();  // one period, not starting at zero
  period->sampleRate = clipRate;
  for (int i = 0; i < 100; ++i)
    period->samples.push_back(0.3f * static_cast<float>(std::cos(2 * std::numbers::pi * i / 100)));
  // The same clip runs looped on one channel and once on the other. Together they peak at 0.6,
  // which has to come through the soft clipping unchanged for the plain sum below to hold.
  Mixer mixer(44100);
  mixer.play(0, period, true, 1.0f);
  mixer.play(1, period, false, 1.0f);
  // Odd buffer sizes so that the seam falls inside a buffer and between two of them.
  std::vector<float> all;
  // 831 frames in all. Even at 22050, half a sample a frame, that reads 415 samples: the loop has
  // wrapped four times and the single play of 100 samples is over.
  for (const int n : {37, 250, 63, 180, 301}) {
    const std::vector<float> out = mixMono(mixer, n);
    all.insert(all.end(), out.begin(), out.end());
  }
  // Clip samples per output frame, for example 22050 / 44100 = 0.5. The position is k times this,
  // so the comparison also catches a mixer whose position drifts.
  const double step = clipRate / 44100.0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    const double pos = static_cast<double>(k) * step;
    const float want =
        interpolated(period->samples, pos, true) + interpolated(period->samples, pos, false);
    ASSERT_NEAR(all[k], want, 1e-5f) << "frame " << k;
  }
  EXPECT_EQ(mixer.activeVoices(), 1) << "the non-looping voice is gone";
}

// Steps of 1, 0.5 and about 0.726: whole positions, halves, and fractions that do not line up with
// the clip's end.
INSTANTIATE_TEST_SUITE_P(ClipRates, MixerLoop, ::testing::Values(44100, 22050, 32000));

int zeroCrossings(const std::vector<float>& v, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if ((v[i - 1] < 0) != (v[i] < 0)) ++n;
  return n;
}

struct ResampleCase {
  int clipRate;
  int outputRate;
};

class MixerResample : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(MixerResample, KeepsPitchAndDuration) {
  const ResampleCase c = GetParam();
  const double hz = 441;
  const int clipSamples = c.clipRate / 2;  // half a second
  Mixer mixer(c.outputRate);
  mixer.play(0, sineClip(hz, clipSamples, c.clipRate, 0.5f), false, 1.0f);
  // Twice the clip's length, so that the second half shows whether it ended on time.
  const std::vector<float> out = mixMono(mixer, c.outputRate);  // one second
  const std::size_t half = static_cast<std::size_t>(c.outputRate / 2);
  // Two crossings a period: a 441 Hz tone crosses zero about 220 times in a quarter second,
  // in each quarter (a clip played at the wrong speed crowds them into one).
  EXPECT_NEAR(zeroCrossings(out, 0, half / 2), 220.5, 3);
  // Stops 8 frames short so that the clip's fade into silence at its end is not counted.
  EXPECT_NEAR(zeroCrossings(out, half / 2, half - 8), 220.5, 3);
  // After half a second the clip is over: silence, and no voice left.
  for (std::size_t i = half + 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "frame " << i;
  EXPECT_EQ(mixer.activeVoices(), 0);
  // Linear interpolation keeps the wave smooth: no step larger than the tone's own slope.
  const double maxStep = 0.5 * 2 * std::numbers::pi * hz / c.outputRate;
  // At an output rate of 44100 the limit is 0.5 × 2π × 441 / 44100, about 0.031 a frame, with 5%
  // to spare. The last frames are left out because the drop from the final sample to silence may
  // be steeper than the tone.
  for (std::size_t i = 1; i < half - 2; ++i)
    ASSERT_LE(std::fabs(out[i] - out[i - 1]), maxStep * 1.05 + 1e-6) << "frame " << i;
}

// Upwards by two, downwards by two, an uneven ratio, and no conversion at all.
INSTANTIATE_TEST_SUITE_P(Rates, MixerResample,
                         ::testing::Values(ResampleCase{22050, 44100}, ResampleCase{44100, 22050},
                                           ResampleCase{48000, 44100}, ResampleCase{44100, 44100}));

TEST(MixerOutput, SoftClippingStaysInRangeKeepsSignAndLeavesQuietSoundAlone) {
  Mixer mixer(44100);
  mixer.oneShot(0, constantClip(0.5f, 64), 1.0f);
  // Compared exactly: a level of 0.5 must pass unbent. Mixing all 64 frames also uses the voice
  // up, so it does not add to the next sum.
  for (const float v : mixMono(mixer, 64)) ASSERT_EQ(v, 0.5f);
  // Near full scale the curve bends gently instead of flattening at 1.
  mixer.oneShot(0, constantClip(0.5f, 64), 1.0f);
  mixer.oneShot(0, constantClip(0.5f, 64), 1.0f);
  // The two voices sum to 1.0. One frame is mixed, so they are still running afterwards, and the
  // stopAll() below clears them.
  const float full = mixMono(mixer, 1)[0];
  EXPECT_GT(full, 0.9f);
  EXPECT_LT(full, 1.0f);

  float previous = 0;
  for (int voices = 1; voices <= 12; ++voices) {
    SCOPED_TRACE(std::to_string(voices) + " full-scale voices");
    mixer.stopAll();
    // The voices are spread over three channels because the limit applies to the whole mix. The
    // positive clips are 64 frames long and end with the 64 frames mixed, otherwise they would
    // cancel the negative ones that follow.
    for (int i = 0; i < voices; ++i) mixer.oneShot(i % 3, constantClip(1.0f, 64), 1.0f);
    const std::vector<float> up = mixMono(mixer, 64);
    for (int i = 0; i < voices; ++i) mixer.oneShot(i % 3, constantClip(-1.0f, 64), 1.0f);
    const std::vector<float> down = mixMono(mixer, 64);
    for (std::size_t i = 0; i < up.size(); ++i) {
      ASSERT_GT(up[i], 0.0f) << "a loud sum must not wrap to the other sign";
      ASSERT_LE(up[i], 1.0f);
      ASSERT_EQ(down[i], -up[i]);
    }
    // Not strictly greater, since near 1 further voices may no longer change the float.
    EXPECT_GE(up[0], previous) << "more voices must not sound quieter";
    previous = up[0];
  }
  EXPECT_GT(previous, 0.99f);
}

TEST(MixerThreads, DeviceThreadMixesWhileTheMainThreadPlays) {
  Mixer mixer(44100);
  // Both clips are short against a 256-frame buffer: 300 frames for the first, 100 for the second
  // at its half rate. Voices therefore end in mix() while the main thread adds others.
  const ClipPtr a = sineClip(440, 300, 44100), b = constantClip(0.1f, 50, 22050);
  std::atomic<bool> done{false};
  // A failed ASSERT here returns from the lambda and ends the thread, and the join below still
  // works.
  std::thread device([&] {
    std::vector<float> buffer(2 * 256);
    while (!done) {
      mixer.mix(buffer.data(), 256);
      for (const float v : buffer) ASSERT_LE(std::fabs(v), 1.0f);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    switch (i % 5) {
      case 0:
        // Loops when i is a multiple of 10. Such a voice runs until its channel is stopped or
        // played again.
        mixer.play(i % 9, a, i % 2 == 0, 0.8f);
        break;
      case 1:
        mixer.oneShot(i % 9, b, 1.0f);
        break;
      case 2:
        mixer.stop(i % 9);
        break;
      case 3:
        // A fresh copy to which the test keeps no reference, so the mixer has to keep the clip
        // alive itself, whichever thread drops it last.
        mixer.oneShot(i % 9, std::make_shared<PcmClip>(*a), 0.5f);
        break;
      default:
        // True 20 times in the 20000 rounds, so voices have time to pile up in between.
        if (i % 1000 == 4) mixer.stopAll();
    }
  }
  done = true;
  device.join();
  mixer.stopAll();
  EXPECT_EQ(mixer.activeVoices(), 0);
}

// ---- WAV files ----

void put16(std::vector<uint8_t>& b, uint16_t v) {
  // Low byte first, as WAV files store numbers: 0x1234 becomes 34 12.
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void putTag(std::vector<uint8_t>& b, const char* tag) {
  // Copies four characters without the terminator, so a tag must have at least four; "fmt " needs
  // its space.
  b.insert(b.end(), tag, tag + 4);
}

// The tests fill this by position, so the order of the fields matters. Format 1 is integer PCM, 3
// is float.
struct WavSpec {
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  bool extensible = false;
  std::vector<uint8_t> data;
};

// With a plain format the fmt body starts at byte 32: channels at 34, rate at 36, block align at
// 44. The data tag follows at 48, its size at 52 and the samples at 56. BadFiles changes bytes at
// these offsets, so a change to the layout must be carried over there.
std::vector<uint8_t> makeWav(const WavSpec& s) {
  std::vector<uint8_t> fmt;
  put16(fmt, s.extensible ? 0xFFFE : s.format);
  put16(fmt, s.channels);
  put32(fmt, s.rate);
  put32(fmt, s.rate * s.channels * s.bits / 8);
  put16(fmt, s.channels * s.bits / 8);
  put16(fmt, s.bits);
  if (s.extensible) {
    // The extension is 22 bytes: 2 for the valid bits, 4 for the speaker mask and 16 for the
    // sub-format, whose first two bytes carry the real format code.
    put16(fmt, 22);
    put16(fmt, s.bits);
    // Speaker mask: front left and right for stereo, front centre otherwise.
    put32(fmt, s.channels == 2 ? 3 : 4);
    put16(fmt, s.format);
    const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), guidTail, guidTail + 14);
  }
  std::vector<uint8_t> b;
  putTag(b, "RIFF");
  put32(b, 0);  // patched below
  putTag(b, "WAVE");
  // An unknown chunk with an odd size (and its pad byte) before the ones that matter.
  putTag(b, "LIST");
  put32(b, 3);
  b.insert(b.end(), {'a', 'b', 'c', 0});
  putTag(b, "fmt ");
  put32(b, static_cast<uint32_t>(fmt.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  putTag(b, "data");
  put32(b, static_cast<uint32_t>(s.data.size()));
  b.insert(b.end(), s.data.begin(), s.data.end());
  // The RIFF size leaves out the tag and the size field itself, 8 bytes.
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(&b[4], &riff, 4);  // little-endian host
  return b;
}

// The bytes with the RIFF size set to match their length.
std::vector<uint8_t> resized(std::vector<uint8_t> b) {
  // Used on a shortened file so that the reader gets past its check for truncation and meets the
  // fault under test. Needs at least 8 bytes.
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(&b[4], &riff, 4);
  return b;
}

// Copies the bits, so NaN and infinity reach the file unchanged.
std::vector<uint8_t> floats(std::initializer_list<float> values) {
  std::vector<uint8_t> b;
  for (const float f : values) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(b, u);
  }
  return b;
}

class WavFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("lookback_audio_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path p = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(WavFiles, ReadsEverySupportedLayout) {
  struct Case {
    const char* name;
    WavSpec layout;
    int rate;
    std::vector<float> expected;
  };
  // 16-bit samples are divided by 32768: 0x4000 gives 0.5. 8-bit ones are centred on 128, and
  // stereo is averaged: 255 and 128 give (127/128 + 0) / 2 = 127/256. Floats are clamped to ±1 and
  // NaN becomes 0.
  const std::vector<Case> cases = {
      {"pcm16_mono",
       {1, 1, 22050, 16, false, {0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0x00, 0x00}},
       22050,
       {0.5f, -0.5f, 32767 / 32768.0f, 0.0f}},
      {"pcm8_stereo",
       {1, 2, 8000, 8, false, {255, 128, 0, 0, 192, 64}},
       8000,
       {127 / 256.0f, -1.0f, 0.0f}},
      {"float_stereo",
       {3, 2, 48000, 32, false, floats({1.0f, 0.0f, -0.25f, -0.75f})},
       48000,
       {0.5f, -0.5f}},
      {"float_mono_clamped",
       {3, 1, 44100, 32, false, floats({3.0f, NAN, -INFINITY})},
       44100,
       {1.0f, 0.0f, -1.0f}},
      {"extensible_pcm16", {1, 2, 44100, 16, true, {0x00, 0x20, 0x00, 0x20}}, 44100, {0.25f}},
      // A trailing half frame is ignored, not read past.
      {"pcm16_partial_frame", {1, 1, 11025, 16, false, {0x00, 0x40, 0x01}}, 11025, {0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto clip = loadWav(write(std::string(c.name) + ".wav", makeWav(c.layout)), &error);
    ASSERT_TRUE(clip) << error;
    // The clip takes the file's name without its extension.
    EXPECT_EQ(clip->name, c.name);
    EXPECT_EQ(clip->sampleRate, c.rate);
    ASSERT_EQ(clip->samples.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_NEAR(clip->samples[i], c.expected[i], 1e-6f) << "sample " << i;
  }
}

TEST_F(WavFiles, BadFilesGiveAnErrorNamingTheFileAndTheReason) {
  const std::vector<uint8_t> good = makeWav({1, 1, 22050, 16, false, std::vector<uint8_t>(400, 7)});
  // The data size is the four bytes just before the 400 bytes of samples, at offset 52.
  const std::size_t dataSizeAt = good.size() - 400 - 4;
  auto with = [&](auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    return b;
  };
  auto layout = [](uint16_t format, uint16_t channels, uint16_t bits) {
    return makeWav({format, channels, 22050, bits, false, std::vector<uint8_t>(12, 0)});
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<uint8_t> garbage(300);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  // The file is 456 bytes, so its RIFF size is 448, or 0x1C0; taking 10 from the low byte needs no
  // borrow and ends the RIFF inside the data chunk. Setting the top byte of the data size to 0x7F
  // claims about 2 GB. The "no_data" file is cut right after the fmt body and given a matching
  // size, or it would count as truncated.
  const std::vector<Case> cases = {
      {"empty", {}, "too short"},
      {"garbage", garbage, "not a RIFF WAVE"},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 100), "truncated"},
      {"header_only", std::vector<uint8_t>(good.begin(), good.begin() + 12), "truncated"},
      {"huge_data_chunk", with([&](auto& b) { b[dataSizeAt + 3] = 0x7F; }), "claims"},
      {"chunk_past_riff_end", with([](auto& b) { b[4] -= 10; }), "claims"},
      {"garbage_after_header", with([](auto& b) { std::fill(b.begin() + 12, b.end(), 0xEE); }),
       "claims"},
      {"no_data", resized(std::vector<uint8_t>(good.begin(), good.begin() + dataSizeAt - 4)),
       "no data chunk"},
      {"24_bit", layout(1, 1, 24), "24-bit"},
      {"three_channels", layout(1, 3, 16), "3 channels"},
      {"adpcm", layout(2, 1, 16), "unsupported sample format"},
      {"float64", layout(3, 1, 64), "64-bit float"},
      {"empty_data", makeWav({1, 1, 22050, 16, false, {}}), "no samples"},
      {"zero_rate", with([](auto& b) { std::fill(b.begin() + 36, b.begin() + 40, 0); }),
       "sample rate"},
      {"bad_block_align", with([](auto& b) { b[44] = 3; }), "block align"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = write(std::string(c.name) + ".wav", c.bytes);
    std::string error;
    EXPECT_FALSE(loadWav(file, &error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }

  // A chunk list whose declared RIFF size is right but whose fmt chunk is missing.
  std::vector<uint8_t> noFmt;
  putTag(noFmt, "RIFF");
  // "WAVE" is 4 bytes, the data chunk's header 8 and its single sample 2.
  put32(noFmt, 4 + 8 + 2);
  putTag(noFmt, "WAVE");
  putTag(noFmt, "data");
  put32(noFmt, 2);
  put16(noFmt, 0);
  std::string error;
  EXPECT_FALSE(decodeWav(noFmt, "nofmt", &error));
  EXPECT_EQ(error, "nofmt: no fmt chunk");

  EXPECT_FALSE(loadWav(dir_ / "missing.wav", &error));
  EXPECT_NE(error.find("missing.wav: cannot read"), std::string::npos) << error;
  EXPECT_FALSE(loadWav(dir_, &error)) << "a folder is not a sound";
}

// Every prefix and a sweep of single-byte changes of a good file: never a crash, and either a
// clip or an error.
TEST(WavDecode, SurvivesEveryTruncationAndByteFlip) {
  const std::vector<uint8_t> good =
      makeWav({1, 2, 22050, 16, true, std::vector<uint8_t>(64, 0x55)});
  // Includes the full length, where either outcome is accepted as long as a refusal gives a
  // reason.
  for (std::size_t n = 0; n <= good.size(); ++n) {
    std::string error;
    const auto clip = decodeWav(std::span(good.data(), n), "cut", &error);
    if (!clip) {
      EXPECT_FALSE(error.empty()) << n;
    }
    if (n < good.size()) {
      EXPECT_FALSE(clip) << "a cut file must not pass, length " << n;
    }
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const uint8_t v : {0x00, 0x01, 0x7F, 0xFF}) {
      std::vector<uint8_t> b = good;
      b[at] = v;
      std::string error;
      const auto clip = decodeWav(b, "flip", &error);
      if (clip) {
        // The 64 data bytes are 16 stereo frames. A flip of the channel count to 1 could make them
        // 32 mono samples, but no more.
        EXPECT_LE(clip->samples.size(), 32u);
        for (const float s : clip->samples) ASSERT_LE(std::fabs(s), 1.0f);
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

}  // namespace
}  // namespace lb
