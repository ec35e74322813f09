#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "game/sound/clip_recipes.h"

namespace {

using lookback::clipNames;
using lookback::isLoopClip;
using lookback::synthesizeClip;

struct Span {
  double min, max;  // seconds
};
constexpr Span kMusic{8.0, 16.0};
constexpr Span kFanfare{4.0, 10.0};
constexpr Span kJingle{1.5, 4.0};
constexpr Span kEffect{0.05, 2.0};
constexpr Span kBlip{0.03, 0.3};

struct Expected {
  const char* name;
  Span span;
  bool loop;
};

// Every clip the game asks for, how long it may be, and whether it plays on repeat.
const std::vector<Expected> kExpected{
    {"music_main", kMusic, true},      {"music_fight", {6.0, 13.0}, true},
    {"music_fail", kMusic, true},      {"music_win", kFanfare, true},
    {"death_music", kJingle, false},   {"whistle", kEffect, false},
    {"hit", kEffect, false},           {"hehe", kEffect, false},
    {"attack_windup", kEffect, false}, {"steps", kEffect, false},
    {"kill_blow", kEffect, false},     {"kick", kEffect, false},
    {"frog_croak", kEffect, false},    {"wine_pour", kEffect, false},
    {"crown_hit", kEffect, false},     {"click", kBlip, false},
    {"door_open", kEffect, false},     {"wear_hat", kEffect, false},
    {"eye_move", kEffect, false},      {"sniff", kEffect, false},
    {"drink", kEffect, false},         {"old_die", kEffect, false},
    {"wear_clothes", kEffect, false},  {"walk", kBlip, false},
    {"laugh_1", kEffect, false},       {"laugh_2", kEffect, false},
    {"laugh_3", kEffect, false},       {"ding", kEffect, false},
};

double seconds(const lb::PcmClip& clip) {
  return static_cast<double>(clip.samples.size()) / clip.sampleRate;
}

double rms(const std::vector<float>& s) {
  double sum = 0.0;
  for (const float v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// Checks one clip made at `rate` against its entry in the table.
void expectSoundClip(const Expected& e, int rate) {
  SCOPED_TRACE(std::string(e.name) + " at " + std::to_string(rate) + " Hz");
  const auto clip = synthesizeClip(e.name, rate);
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->name, e.name);
  EXPECT_EQ(clip->sampleRate, rate);
  EXPECT_GE(seconds(*clip), e.span.min);
  EXPECT_LE(seconds(*clip), e.span.max);
  std::size_t bad = 0;
  for (const float v : clip->samples) {
    if (!std::isfinite(v) || v < -1.0f || v > 1.0f) ++bad;
  }
  EXPECT_EQ(bad, 0u) << "samples that are NaN, infinite or out of [-1, 1]";
  EXPECT_GT(rms(clip->samples), 0.02) << "too quiet to hear";
}

TEST(ClipRecipes, CatalogueIsExactlyTheClipsTheGameUses) {
  std::set<std::string> expected;
  for (const Expected& e : kExpected) expected.insert(e.name);
  const std::vector<std::string>& names = clipNames();
  const std::set<std::string> listed(names.begin(), names.end());
  EXPECT_EQ(listed.size(), names.size()) << "a name is listed twice";
  EXPECT_EQ(listed, expected);
  for (const Expected& e : kExpected) EXPECT_EQ(isLoopClip(e.name), e.loop) << e.name;
}

TEST(ClipRecipes, EveryClipIsAudibleCleanAndOfItsLength) {
  for (const Expected& e : kExpected) expectSoundClip(e, 44100);
}

// Recipes work in seconds and hertz, not in samples: another rate gives the same clip lengths.
TEST(ClipRecipes, OtherSampleRatesKeepLengthsAndLevels) {
  for (const int rate : {lookback::kMinClipRate, 22050, 48000}) {
    for (const Expected& e : kExpected) {
      expectSoundClip(e, rate);
      const auto here = synthesizeClip(e.name, rate);
      const auto base = synthesizeClip(e.name, 44100);
      ASSERT_TRUE(here && base);
      EXPECT_NEAR(seconds(*here), seconds(*base), 1.0 / rate) << e.name << " at " << rate;
    }
  }
}

TEST(ClipRecipes, UnknownNamesAndUnusableRatesGiveNothing) {
  for (const char* name : {"", "Music_Main", "music_main ", "whistle2", "laugh", "no_such"}) {
    EXPECT_FALSE(synthesizeClip(name).has_value()) << '"' << name << '"';
    EXPECT_FALSE(isLoopClip(name)) << '"' << name << '"';
  }
  for (const int rate : {0, -44100, lookback::kMinClipRate - 1, lookback::kMaxClipRate + 1}) {
    EXPECT_FALSE(synthesizeClip("ding", rate).has_value()) << rate;
  }
  EXPECT_TRUE(synthesizeClip("ding", lookback::kMaxClipRate).has_value());
}

TEST(ClipRecipes, SameClipIsIdenticalEveryTimeAndInAnyOrder) {
  // Made in reverse order the second time: a clip must not depend on the clips made before it.
  std::vector<std::vector<float>> first;
  for (const std::string& name : clipNames()) first.push_back(synthesizeClip(name)->samples);
  for (std::size_t i = clipNames().size(); i-- > 0;) {
    EXPECT_EQ(synthesizeClip(clipNames()[i])->samples, first[i]) << clipNames()[i];
  }
}

TEST(ClipRecipes, NoTwoNamesShareASound) {
  std::vector<std::vector<float>> seen;
  for (const std::string& name : clipNames()) {
    const std::vector<float> s = synthesizeClip(name)->samples;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_NE(seen[i], s) << name << " sounds exactly like " << clipNames()[i];
    }
    seen.push_back(s);
  }
}

// One-shots start and end at rest, so they never click when they begin or run out.
TEST(ClipRecipes, OneShotsStartAndEndAtRest) {
  for (const Expected& e : kExpected) {
    if (e.loop) continue;
    const auto clip = synthesizeClip(e.name);
    ASSERT_TRUE(clip.has_value());
    EXPECT_LT(std::abs(clip->samples.front()), 1e-3) << e.name;
    EXPECT_LT(std::abs(clip->samples.back()), 1e-3) << e.name;
  }
}

// The 90th percentile of `values`.
double typical(std::vector<double> values) {
  const auto at = values.begin() + static_cast<long>(values.size() * 9 / 10);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

// A loop's last sample must flow into its first one: across the loop point neither the step
// from sample to sample nor the bend of the waveform (its second difference, which shows a cut
// tone even where the cut lands near zero) is larger than what is typical inside the clip.
TEST(ClipRecipes, MusicLoopsJoinWithoutAStep) {
  for (const Expected& e : kExpected) {
    if (!e.loop) continue;
    const auto clip = synthesizeClip(e.name);
    ASSERT_TRUE(clip.has_value());
    const std::vector<float>& s = clip->samples;
    const std::size_t n = s.size();
    ASSERT_GT(n, 3u);
    std::vector<double> steps;
    std::vector<double> bends;
    for (std::size_t i = 1; i + 1 < n; ++i) {
      steps.push_back(std::abs(s[i] - s[i - 1]));
      bends.push_back(std::abs(s[i + 1] - 2.0 * s[i] + s[i - 1]));
    }
    const double step = std::abs(s.front() - s.back());
    const double bend = std::max(std::abs(s[0] - 2.0 * s[n - 1] + s[n - 2]),
                                 std::abs(s[1] - 2.0 * s[0] + s[n - 1]));
    EXPECT_LE(step, typical(steps)) << e.name << ": step across the loop point";
    EXPECT_LE(bend, typical(bends)) << e.name << ": bend across the loop point";
    // The loop carries on across the join rather than falling silent at its end.
    const std::vector<float> tail(s.end() - clip->sampleRate / 20, s.end());
    EXPECT_GT(rms(tail), 0.01) << e.name;
  }
}

void writeWav(const std::filesystem::path& path, const lb::PcmClip& clip) {
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto u16 = [&out](std::uint16_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>(v >> 8));
  };
  const auto bytes = static_cast<std::uint32_t>(clip.samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<std::uint32_t>(clip.sampleRate));
  u32(static_cast<std::uint32_t>(clip.sampleRate * 2));
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (const float v : clip.samples) {
    const auto q = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    u16(static_cast<std::uint16_t>(q));
  }
}

// For listening: LOOKBACK_SOUND_DIR=/some/folder sound_test --gtest_also_run_disabled_tests
// --gtest_filter='*WriteWavs' writes every clip there as a WAV file.
TEST(ClipRecipes, DISABLED_WriteWavs) {
  const char* dir = std::getenv("LOOKBACK_SOUND_DIR");
  if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "set LOOKBACK_SOUND_DIR to a folder";
  std::filesystem::create_directories(dir);
  const auto start = std::chrono::steady_clock::now();
  std::vector<lb::PcmClip> clips;
  for (const std::string& name : clipNames()) clips.push_back(*synthesizeClip(name));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << "made " << clips.size() << " clips in " << took.count() << " s\n";
  for (const lb::PcmClip& clip : clips) {
    writeWav(std::filesystem::path(dir) / (clip.name + ".wav"), clip);
  }
}

}  // namespace
