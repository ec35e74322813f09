// The sound manager of the main scene and the clip-event sound hooks, heard through the trace
// and through a real mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/media/audio/audio.h"
#include "engine/media/audio/mixer.h"
#include "game/sound/audio_source_manager.h"
#include "game/sound/sound_event.h"
#include "world_fixture.h"

namespace worldtest {
namespace {

// Feeds the world's sound requests into a mixer, as the window's audio device does.
class MixerSink : public lb::AudioSink {
 public:
  // The three overrides pass each request straight on, so a voice count read from the mixer
  // reflects what the world asked for. The clip is moved because this by-value parameter is not
  // used again.
  void play(int channel, std::shared_ptr<const lb::PcmClip> clip, bool loop,
            float volume) override {
    mixer.play(channel, std::move(clip), loop, volume);
  }
  void oneShot(int channel, std::shared_ptr<const lb::PcmClip> clip, float volume) override {
    mixer.oneShot(channel, std::move(clip), volume);
  }
  void stop(int channel) override { mixer.stop(channel); }
  // Pulls the next frames out of the mixer, two floats for each frame, so 64 frames give 128
  // samples. A call also moves the playing clips forward, which the music test uses to skip ahead.
  std::vector<float> mix(int frames) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    mixer.mix(out.data(), frames);
    return out;
  }
  lb::Mixer mixer{44100};
};

// Sums the squares, so positive and negative samples cannot cancel out. Squaring in double keeps
// even the smallest float from underflowing, so a result of exactly 0 means that every sample is
// 0.
double energy(const std::vector<float>& samples) {
  double e = 0;
  for (float s : samples) e += static_cast<double>(s) * s;
  return e;
}

class Sound : public MainScene {
 protected:
  // The base goes first: it loads the scene and runs a frame, and by its end the manager has woken
  // and set its instance. Its reset of the flags leaves that instance in place.
  void SetUp() override {
    MainScene::SetUp();
    w().setAudioSink(&sink);
    manager = AudioSourceManager::instance;
    ASSERT_NE(manager, nullptr) << "no sound manager woke in the main scene";
  }
  // The sink goes before the world does; the channels still playing must not reach it.
  void TearDown() override { w().setAudioSink(nullptr); }
  // The sound events written since the last clear, as (channel, op, clip).
  std::vector<std::vector<std::string>> sounds() const {
    // Keeps the order in which the events were written. Each event must carry all three fields as
    // strings; a stop that names no clip gives an empty third entry, as in {"click", "stop", ""}.
    std::vector<std::vector<std::string>> out;
    for (const auto& e : trace.of("sound"))
      out.push_back({e["channel"].get<std::string>(), e["op"].get<std::string>(),
                     e["clip"].get<std::string>()});
    return out;
  }
  using Row = std::vector<std::string>;
  // As a member of the derived fixture it is destroyed before ~MainScene shuts the world down, so
  // the world must have let go of it by then.
  MixerSink sink;
  AudioSourceManager* manager = nullptr;
};

TEST_F(Sound, ManagerTakesItsOwnSourceAsMainAndOutlivesScenes) {
  ASSERT_NE(manager->main, nullptr);
  // Compares the owning objects, so main has to be a source on the manager's own object and not
  // one found elsewhere in the scene.
  EXPECT_EQ(&manager->main->object(), &manager->object());
  EXPECT_TRUE(manager->object().keptAcrossScenes());
}

TEST_F(Sound, ClickEffectsOverlapAndOneStopSilencesThemAll) {
  const std::vector<std::string> clips = {"click", "hit", "kick"};
  struct Way {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. The void return is
    // needed by ASSERT_TRUE, which leaves just the lambda when it fails.
    void (*play)(AudioSourceManager&, const std::string&);
  };
  const Way ways[] = {
      {"member call", [](AudioSourceManager& m, const std::string& c) { m.Play({c}); }},
      {"operation by name",
       [](AudioSourceManager& m, const std::string& c) { ASSERT_TRUE(m.callOp("Play", c)); }}};
  // Both ways share one manager and one mixer. The PlayStop at the end of a round brings the
  // voices back to 0; without it the second round would count 6 instead of 3.
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    trace.clear();
    for (const auto& c : clips) way.play(*manager, c);
    EXPECT_EQ(sounds(), (std::vector<Row>{{"click", "oneshot", "click"},
                                          {"click", "oneshot", "hit"},
                                          {"click", "oneshot", "kick"}}));
    // Counted before any frame is mixed, so the length of the clips cannot affect the number.
    EXPECT_EQ(sink.mixer.activeVoices(), 3) << "later one-shots cut the earlier ones";
    EXPECT_GT(energy(sink.mix(64)), 0);

    trace.clear();
    manager->PlayStop();
    EXPECT_EQ(sounds(), (std::vector<Row>{{"click", "stop", ""}}));
    EXPECT_EQ(sink.mixer.activeVoices(), 0);
    // Exact silence is expected, with no tolerance: all 1024 samples of the 512 frames must be 0.
    EXPECT_EQ(energy(sink.mix(512)), 0);
  }
}

TEST_F(Sound, LoopPlayStartsTheMainMusicAgainFromItsFirstSample) {
  manager->LoopPlay();
  const std::vector<float> first = sink.mix(4096);
  ASSERT_GT(energy(first), 0);
  // The samples are dropped; the call just moves the music on to frame 34096, about 0.77 seconds
  // in at 44100 Hz. A LoopPlay that merely let it run on would then give other samples than the
  // first 4096 frames.
  sink.mix(30000);
  manager->LoopPlay();
  EXPECT_EQ(sink.mixer.activeVoices(), 1) << "the restart layered the music over itself";
  EXPECT_EQ(sink.mix(4096), first);
  const auto events = sounds();
  // Two calls give exactly two events, so the restart is a single play with no stop written before
  // it.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (Row{"main", "play", "music_main"}));
}

// Every operation reaches its own channel, and the looping channels carry their music.
TEST_F(Sound, EachOperationUsesItsChannel) {
  struct Case {
    const char* op;
    const char* arg;
    Row want;
  };
  // The stops of the four music channels name their clip, while GetPointStop leaves it empty. Each
  // music is started in the row before its stop, so the order of the rows matters.
  const Case cases[] = {
      {"Play", "click", {"click", "oneshot", "click"}},
      {"HeadPlay", "crown_hit", {"headHit", "oneshot", "crown_hit"}},
      {"EndPlay", "death_music", {"endMusic", "oneshot", "death_music"}},
      {"EnemyPlay", "hehe", {"enemy", "oneshot", "hehe"}},
      {"GetPointPlay", "ding", {"getPoint", "oneshot", "ding"}},
      {"GetPointStop", "", {"getPoint", "stop", ""}},
      {"LoopPlay", "", {"main", "play", "music_main"}},
      {"Stop", "", {"main", "stop", "music_main"}},
      {"FightLoopPlay", "", {"fightSource", "play", "music_fight"}},
      {"FightStop", "", {"fightSource", "stop", "music_fight"}},
      {"FailLoopPlay", "", {"FailSource", "play", "music_fail"}},
      {"FailLStop", "", {"FailSource", "stop", "music_fail"}},
      {"WinLoopPlay", "", {"WinSource", "play", "music_win"}},
      {"WinStop", "", {"WinSource", "stop", "music_win"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    trace.clear();
    ASSERT_TRUE(manager->callOp(c.op, c.arg));
    // The whole list is compared, so an operation that also touched a second channel would fail
    // here.
    EXPECT_EQ(sounds(), std::vector<Row>{c.want});
  }
  EXPECT_TRUE(trace.of("error").empty()) << "a channel's clip is missing";
}

TEST_F(Sound, EverySoundEventHookPlaysItsClipThroughGetPoint) {
  struct Case {
    const char* hook;
    const char* field;
    const char* clip;
  };
  const Case cases[] = {
      {"WearHat", "wearHat", "wear_hat"},
      {"EyeMove", "eyeMove", "eye_move"},
      {"Sniff", "sniff", "sniff"},
      {"Drink", "drink", "drink"},
      {"Kick", "kick", "kick"},
      {"OldDie", "oldDie", "old_die"},
      {"WearClother", "wearClother", "wear_clothes"},
      {"Walk", "walk", "walk"},
      {"Laugh1", "laugh1", "laugh_1"},
      {"Laugh2", "laugh2", "laugh_2"},
      {"Laugh3", "laugh3", "laugh_3"},
      {"Ding", "ding", "ding"},
  };
  lb::Object* figure = w().createObject("Figure", w().find("/Canvas"));
  auto* hooks = figure->add<SoundEvent>();
  // Each field gets its clip by name, as a template sets it.
  for (const Case& c : cases) {
    // The field is looked up by its name at run time, so a renamed field shows up as a null here
    // and stops the test before setValue is reached.
    const lb::FieldInfo* f = hooks->classInfo().findField(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    std::string err;
    ASSERT_TRUE(f->setValue(*hooks, lb::Json(c.clip), &err)) << err;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    trace.clear();
    ASSERT_TRUE(hooks->callOp(c.hook));
    EXPECT_EQ(sounds(), (std::vector<Row>{{"getPoint", "oneshot", c.clip}}));
  }
  // Nothing was stopped or mixed between the hooks, so the twelve one-shots are still there
  // together. A channel that let a new sound replace the old one would leave 1.
  EXPECT_EQ(sink.mixer.activeVoices(), static_cast<int>(std::size(cases)));
  EXPECT_TRUE(trace.of("error").empty());
  manager->GetPointStop();
  EXPECT_EQ(sink.mixer.activeVoices(), 0) << "GetPointStop does not cut the hooks' sounds";
}

TEST_F(Sound, VibrationGoesToTheHostAsAddsWithTheThreeIntegers) {
  manager->VibratorOn(3, -1, 250);
  auto calls = trace.of("host");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["method"], "Adds");
  EXPECT_EQ(calls[0]["args"], lb::Json::parse("[3, -1, 250]"));

  trace.clear();
  // The text mixes a comma with a space and a space alone, and both separate the numbers.
  ASSERT_TRUE(manager->callOp("VibratorOn", "7, 8 9"));
  calls = trace.of("host");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"], lb::Json::parse("[7, 8, 9]"));
}

TEST_F(Sound, VibrationByNameRejectsAnythingButThreeIntegers) {
  // In order: nothing, too few, too many, letters, a number with a trailing letter, one beyond the
  // 32-bit range, and a fraction.
  for (const char* text : {"", "1 2", "1 2 3 4", "a b c", "1 2 3x", "1 2 99999999999", "1.5 2 3"}) {
    SCOPED_TRACE(text);
    trace.clear();
    // The call by name still returns true for bad text, so the result does not tell whether the
    // arguments were accepted. The refusal shows as one error event and no call to the host.
    ASSERT_TRUE(manager->callOp("VibratorOn", text));
    EXPECT_TRUE(trace.of("host").empty());
    EXPECT_EQ(trace.of("error").size(), 1u);
  }
}

}  // namespace
}  // namespace worldtest
