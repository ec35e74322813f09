// Animation controllers and clips read from data, and tweens.

#include <bit>
#include <cmath>
#include <limits>
#include <map>

#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/ui/ui.h"
#include "tests/engine/engine_fixture.h"

namespace {

// Counts the operations that clip events and tween completions call on it.
class Receiver : public lb::Component {
  LB_COMPONENT(Receiver)
 public:
  std::map<std::string, int> calls;
  std::vector<int64_t> frames;  // frame of each call
  void Ping() { hit("Ping"); }
  void Beat() { hit("Beat"); }
  void Said(const std::string& text) { hit("Said:" + text); }

 private:
  void hit(const std::string& what) {
    ++calls[what];
    frames.push_back(world().frameCount());
  }
};

LB_REGISTER(Receiver, lb::Component) {
  b.op("Ping", &Receiver::Ping).op("Beat", &Receiver::Beat).op("Said", &Receiver::Said);
}

// Answers to the same operation name as Receiver, so that a receiver class can be seen to
// choose between them.
class Bystander : public lb::Component {
  LB_COMPONENT(Bystander)
 public:
  int pings = 0;
  void Ping() { ++pings; }
};

LB_REGISTER(Bystander, lb::Component) {
  b.op("Ping", &Bystander::Ping);
}

class AnimTest : public lbtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    res.write("anim/door.controller.json", R"({
      "parameters": [ {"name": "Open", "type": "trigger"}, {"name": "Walk", "type": "bool"},
                      {"name": "Level", "type": "int", "default": 2} ],
      "default": "Idle",
      "states": [ {"name": "Idle", "clip": "idle"}, {"name": "Opening", "clip": "open"},
                  {"name": "Walk", "clip": "idle", "speed": 2} ],
      "transitions": [
        {"from": "Idle", "to": "Opening", "when": [["Open"]]},
        {"from": "Opening", "to": "Idle", "exitTime": 2.0},
        {"from": "any", "to": "Walk", "when": [["Walk", true], ["Level", "==", 2]]} ] })");
    res.write("anim/idle.clip.json", R"({ "length": 1.0, "loop": true,
      "tracks": [ {"path": "Arm", "property": "rot", "keys": [[0, 0], [0.5, 90], [1, 0]]} ],
      "events": [ {"time": 0.25, "op": "Beat"} ] })");
    res.write("anim/open.clip.json", R"({ "length": 1.0, "loop": false,
      "tracks": [ {"property": "pos", "keys": [[0, [0, 0]], [1, [100, 50]]]},
                  {"path": "Arm", "property": "active", "keys": [[0, true], [0.5, false]]} ],
      "events": [ {"time": 0.5, "op": "Ping"}, {"time": 0.75, "op": "Said", "arg": "hello"} ] })");
  }
  // An object with the animator (woken once its controller is set) and a child "Arm".
  lb::Animator* makeAnimated(lb::World& w, const std::string& controller = "door") {
    lb::Object* o = w.createObject("Door");
    w.createObject("Arm", o);
    o->setActive(false);
    auto* a = o->add<lb::Animator>();
    a->controller = controller;
    receiver = o->add<Receiver>();
    o->setActive(true);
    return a;
  }
  Receiver* receiver = nullptr;
};

TEST_F(AnimTest, ATriggerIsConsumedOnceByTheTransitionThatUsesIt) {
  lb::World& w = makeWorld();
  lb::Animator* a = makeAnimated(w);
  frames(1);
  EXPECT_EQ(a->stateName(), "Idle");
  a->setTrigger("Open");
  frames(1);
  EXPECT_EQ(a->stateName(), "Opening");
  EXPECT_FALSE(a->getBool("Open"));
  // The exit time of 2 takes 60 frames; back in Idle the spent trigger does not fire again.
  frames(58);
  EXPECT_EQ(a->stateName(), "Opening");
  frames(3);
  EXPECT_EQ(a->stateName(), "Idle");
  frames(10);
  EXPECT_EQ(a->stateName(), "Idle");
}

TEST_F(AnimTest, NormalizedTimeGrowsPastOneAndTheLastPoseHolds) {
  lb::World& w = makeWorld();
  lb::Animator* a = makeAnimated(w);
  lb::Object& door = a->object();
  a->setTrigger("Open");
  frames(1);  // enters Opening and plays its first frame
  frames(44);
  EXPECT_NEAR(a->normalizedTime(), 45.0f / 30.0f, 1e-4f);
  EXPECT_GT(a->normalizedTime(), 1.0f);
  EXPECT_FLOAT_EQ(door.anchoredPosition().x, 100);
  EXPECT_FLOAT_EQ(door.anchoredPosition().y, 50);
  EXPECT_FALSE(door.findChild("Arm")->activeSelf());
  // The clip's events ran once each, by name, with their text, although the state lasted on.
  EXPECT_EQ(receiver->calls["Ping"], 1);
  EXPECT_EQ(receiver->calls["Said:hello"], 1);
}

TEST_F(AnimTest, LoopingClipEventsFireOnEveryPassAndSpeedScalesTime) {
  lb::World& w = makeWorld();
  lb::Animator* a = makeAnimated(w);
  frames(90);
  EXPECT_EQ(receiver->calls["Beat"], 3);
  EXPECT_NEAR(a->normalizedTime(), 3.0f, 1e-3f);
  // Half-way through the loop the arm's rotation is at its middle key.
  a->play("Idle", 0.5f);
  a->speed = 0;
  frames(1);
  EXPECT_FLOAT_EQ(a->object().findChild("Arm")->rect().rotation, 90);
  // "Walk" plays at state speed 2 times animator speed.
  a->speed = 0.5f;
  a->setBool("Walk", true);
  frames(1);
  EXPECT_EQ(a->stateName(), "Walk");
  frames(29);
  EXPECT_NEAR(a->normalizedTime(), 1.0f, 1e-4f);
}

TEST_F(AnimTest, EnablingStartsOverFromTheDefaultState) {
  lb::World& w = makeWorld();
  lb::Animator* a = makeAnimated(w);
  a->setBool("Walk", true);
  a->setInteger("Level", 5);
  frames(3);
  EXPECT_EQ(a->stateName(), "Idle");  // the Level condition fails
  a->setInteger("Level", 2);
  frames(1);
  EXPECT_EQ(a->stateName(), "Walk");
  a->setEnabled(false);
  frames(5);
  EXPECT_EQ(a->stateName(), "Walk");  // a disabled animator does not advance
  a->setEnabled(true);
  EXPECT_EQ(a->stateName(), "Idle");
  EXPECT_FALSE(a->getBool("Walk"));
  EXPECT_EQ(a->getInteger("Level"), 2);
}

TEST_F(AnimTest, ClipEventWithoutReceiverAndMissingControllerAreErrors) {
  res.write("anim/lonely.controller.json", R"({ "states": [ {"name": "S", "clip": "lonely"} ] })");
  res.write("anim/lonely.clip.json",
            R"({ "length": 0.1, "events": [ {"time": 0.05, "op": "Nobody"} ] })");
  lb::World& w = makeWorld();
  makeAnimated(w, "lonely");
  makeAnimated(w, "missing");
  frames(2);
  const auto errors = trace.of("error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0]["text"].get<std::string>().find("missing.controller.json"),
            std::string::npos);
  EXPECT_NE(errors[1]["text"].get<std::string>().find("Nobody"), std::string::npos);
}

// Screen (Receiver) > Row (Receiver) > Figure (Bystander, animator with receiver events).
TEST_F(AnimTest, AnEventWithAReceiverClassReachesTheNearestCarrierUpTheTree) {
  res.write("anim/cue.controller.json", R"({ "states": [ {"name": "S", "clip": "cue"} ] })");
  res.write("anim/cue.clip.json", R"({ "length": 1.0, "loop": false, "events": [
      {"time": 0.1, "op": "Ping", "receiver": "Receiver"},
      {"time": 0.2, "op": "Said", "arg": "up", "receiver": "Receiver"},
      {"time": 0.3, "op": "Ping"} ] })");
  lb::World& w = makeWorld();
  lb::Object* screen = w.createObject("Screen");
  auto* far = screen->add<Receiver>();
  lb::Object* row = w.createObject("Row", screen);
  auto* near = row->add<Receiver>();
  lb::Object* figure = w.createObject("Figure", row);
  figure->setActive(false);
  auto* own = figure->add<Bystander>();
  figure->add<lb::Animator>()->controller = "cue";
  figure->setActive(true);
  frames(31);
  EXPECT_EQ(near->calls["Ping"], 1);
  EXPECT_EQ(near->calls["Said:up"], 1);
  EXPECT_TRUE(far->calls.empty()) << "only the nearest carrier receives the event";
  EXPECT_EQ(own->pings, 1) << "an event without a receiver stays on the animator's own object";
  EXPECT_TRUE(trace.of("error").empty());

  // With the row gone from between them, the screen is the nearest carrier; without any
  // carrier the event is reported.
  figure->setParent(screen);
  figure->setActive(false);
  figure->setActive(true);
  frames(31);
  EXPECT_EQ(far->calls["Ping"], 1);
  figure->setParent(nullptr);
  figure->setActive(false);
  figure->setActive(true);
  frames(31);
  const auto errors = trace.of("error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0]["text"].get<std::string>().find("'Ping' has no receiver"), std::string::npos);
}

TEST_F(AnimTest, AReceiverMustBeAKnownClassWithTheOperation) {
  struct Case {
    const char* name;
    const char* event;
    const char* complaint;
  };
  const Case cases[] = {
      {"nosuchclass", R"({"time": 0, "op": "Ping", "receiver": "Nobody"})", "unknown class"},
      {"noop", R"({"time": 0, "op": "Wave", "receiver": "Receiver"})", "no operation 'Wave'"},
      {"notatext", R"({"time": 0, "op": "Ping", "receiver": 3})", "must be a class name"},
  };
  Receiver::staticClass();  // known by name as the game's classes are once it has started
  lb::World& w = makeWorld();
  for (const auto& c : cases) {
    res.write(std::string("anim/") + c.name + ".clip.json",
              std::string(R"({ "length": 1, "events": [ )") + c.event + " ] }");
    std::string err;
    EXPECT_EQ(w.anims().clip(c.name, &err), nullptr) << c.name;
    EXPECT_NE(err.find("events[0]"), std::string::npos) << err;
    EXPECT_NE(err.find(c.complaint), std::string::npos) << err;
  }
}

TEST_F(AnimTest, BrokenControllersNameFilePlaceAndReason) {
  struct Case {
    const char* name;
    const char* json;
    const char* place;
  };
  const Case cases[] = {
      {"badjson", "{ \"states\": [ ", "not valid JSON"},
      {"nostates", "{ \"states\": [] }", "top level"},
      {"badfrom",
       R"({ "states": [ {"name": "A"} ], "transitions": [ {"from": "B", "to": "A", "exitTime": 1} ] })",
       "transitions[0].from"},
      {"badparam",
       R"({ "states": [ {"name": "A"} ], "transitions": [ {"from": "A", "to": "A", "when": [["X"]]} ] })",
       "transitions[0].when[0]"},
      {"badclip", R"({ "states": [ {"name": "A", "clip": "nothere"} ] })", "states[0].clip"},
  };
  lb::World& w = makeWorld();
  for (const auto& c : cases) {
    res.write(std::string("anim/") + c.name + ".controller.json", c.json);
    std::string err;
    EXPECT_EQ(w.anims().controller(c.name, &err), nullptr) << c.name;
    EXPECT_NE(err.find(std::string(c.name) + ".controller.json"), std::string::npos) << err;
    EXPECT_NE(err.find(c.place), std::string::npos) << err;
  }
}

class TweenTest : public lbtest::WorldTest {};

TEST_F(TweenTest, LocalMoveArrivesAndItsCompletionRunsOnce) {
  lb::World& w = makeWorld();
  lb::Object* o = w.createObject("O");
  int done = 0;
  w.tweens().localMove(o, {90, -30, 0}, 0.5f, lb::Ease::Linear, [&] { ++done; });
  frames(5);
  EXPECT_NEAR(o->localPosition().x, 30, 1e-3);
  frames(10);
  EXPECT_NEAR(o->localPosition().x, 90, 1e-4);
  EXPECT_NEAR(o->localPosition().y, -30, 1e-4);
  EXPECT_EQ(done, 1);  // half a second is fifteen frames
  frames(30);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(w.tweens().count(), 0u);
}

TEST_F(TweenTest, ADelayedTweenDoesNotChangeTheFrameTimeOfOthers) {
  lb::World& w = makeWorld();
  lb::Object* a = w.createObject("A");
  lb::Object* b = w.createObject("B");
  lb::TweenSystem::Tween delayed;
  delayed.target = a;
  delayed.to = {10, 0, 0};
  delayed.duration = 1;
  delayed.delay = 1.5f / 30.0f;
  delayed.ease = lb::Ease::Linear;
  w.tweens().add(delayed);
  w.tweens().localMove(b, {300, 0, 0}, 1.0f, lb::Ease::Linear);
  for (int f = 1; f <= 5; ++f) {
    frames(1);
    EXPECT_NEAR(b->localPosition().x, 10.0f * f, 1e-3) << "frame " << f;
  }
  // The delayed one started half a frame into frame 2.
  EXPECT_NEAR(a->localPosition().x, 10.0f * 3.5f / 30.0f, 1e-3);
}

TEST_F(TweenTest, TweenComponentPlaysWhenEnabledAndStopsWhenDisabled) {
  lb::World& w = makeWorld();
  lb::Object* o = w.createObject("O");
  o->setActive(false);
  auto* t = o->add<lb::TweenComponent>();
  t->to = {60, 0, 0};
  t->duration = 1;
  t->ease = "linear";
  t->completeOp = "Ping";
  auto* r = o->add<Receiver>();
  frames(3);
  EXPECT_EQ(o->localPosition().x, 0);
  o->setActive(true);
  EXPECT_TRUE(t->playing());
  frames(10);
  EXPECT_NEAR(o->localPosition().x, 20, 1e-3);
  o->setActive(false);
  EXPECT_FALSE(t->playing());
  frames(40);
  EXPECT_NEAR(o->localPosition().x, 20, 1e-3);
  EXPECT_EQ(r->calls["Ping"], 0);
  // Enabled again it plays again, from where the object stands.
  o->setActive(true);
  frames(30);
  EXPECT_NEAR(o->localPosition().x, 60, 1e-3);
  frames(30);
  EXPECT_EQ(r->calls["Ping"], 1);
}

TEST_F(TweenTest, FadeAndLoopsWithYoyo) {
  lb::World& w = makeWorld();
  lb::Object* o = w.createObject("O");
  o->setActive(false);
  auto* img = o->add<lb::Image>();
  auto* t = o->add<lb::TweenComponent>();
  t->kind = "fade";
  t->to = {0, 0, 0};
  t->duration = 0.5f;
  t->ease = "linear";
  t->loops = 2;
  t->yoyo = true;
  o->setActive(true);
  frames(15);
  EXPECT_NEAR(img->color.a, 0, 1e-4);
  frames(15);
  EXPECT_NEAR(img->color.a, 1, 1e-4);
  EXPECT_FALSE(t->playing());
}

// A track carries the key it stands at from frame to frame; when a looping clip starts over it
// must find its first keys again, for numbers and pictures alike.
TEST_F(AnimTest, TracksFindTheirKeysAgainWhenALoopStartsOver) {
  res.write("anim/steps.controller.json", R"({ "states": [ {"name": "S", "clip": "steps"} ] })");
  res.write("anim/steps.clip.json", R"({ "length": 4.0, "loop": true, "tracks": [
      {"property": "pos", "keys": [[0, [0, 0]], [1, [10, 0]], [2, [20, 0]], [3, [30, 0]], [4, [40, 0]]]},
      {"property": "picture", "keys": [[0, "a"], [2, "b"], [3, "c"]]} ] })");
  lb::World& w = makeWorld();
  lb::Object* o = w.createObject("Figure");
  o->setActive(false);
  auto* image = o->add<lb::Image>();
  auto* a = o->add<lb::Animator>();
  a->controller = "steps";
  o->setActive(true);
  a->play("S", 0.85f);  // 3.4 s into the clip
  struct Check {
    int frames;
    float seconds;  // into the clip after them
    const char* picture;
  };
  const std::vector<Check> checks = {
      {6, 3.6f, "c"}, {9, 3.9f, "c"}, {6, 0.1f, "a"}, {30, 1.1f, "a"}, {30, 2.1f, "b"}};
  for (const auto& c : checks) {
    frames(c.frames);
    EXPECT_NEAR(o->anchoredPosition().x, 10 * c.seconds, 1e-2f) << c.seconds;
    EXPECT_EQ(image->sprite, c.picture) << c.seconds;
  }
}

// A picture given to an animated object after its tracks were bound takes the clip's colour.
TEST_F(AnimTest, AColourTrackReachesAPictureAddedLater) {
  res.write("anim/fade.controller.json", R"({ "states": [ {"name": "S", "clip": "fade"} ] })");
  res.write("anim/fade.clip.json", R"({ "length": 1.0, "tracks": [
      {"path": "Arm", "property": "alpha", "keys": [[0, 0.25], [1, 0.25]]} ] })");
  lb::World& w = makeWorld();
  lb::Animator* a = makeAnimated(w, "fade");
  frames(2);
  lb::Object* arm = a->object().findChild("Arm");
  auto* image = arm->add<lb::Image>();
  frames(1);
  EXPECT_FLOAT_EQ(image->color.a, 0.25f);
}

// The time into a looping clip is the remainder of the time in the state; most frames find it
// from the passes the last frame counted. It must be fmod's answer to the bit, however good or
// bad the count it starts from, for times just either side of a pass and far into the state.
TEST(LoopTime, IsExactlyFmodWhateverTheGuess) {
  const float lengths[] = {1.0f,   0.1f,  1.0f / 3.0f,
                           2.4f,   7.3f,  1e-3f,
                           3e-41f, 1e30f, std::numeric_limits<float>::infinity()};
  const uint32_t guesses[] = {0, 1, 2, 9, 1000, 1u << 27, 1u << 28, (1u << 28) + 5, 0xffffffffu};
  auto same = [](float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
  };
  std::vector<float> times = {0.0f,
                              -0.0f,
                              -1.0f,
                              1e-45f,
                              1e38f,
                              3.0e9f,
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
  for (const float length : lengths) {
    // Whole passes and their neighbours a float apart, up to far into the state.
    for (double n : {1.0, 2.0, 3.0, 10.0, 29.0, 1000.0, 123457.0, 3e7, 4e8, 7e8, 1.1e9, 3e9}) {
      const float at = static_cast<float>(n * length);
      times.push_back(at);
      times.push_back(std::nextafter(at, 0.0f));
      times.push_back(std::nextafter(at, std::numeric_limits<float>::infinity()));
    }
    for (const float time : times) {
      const float want = std::fmod(time, length);
      // Set guesses, and the right count and its neighbours.
      std::vector<uint32_t> tries(std::begin(guesses), std::end(guesses));
      const double q = std::floor(static_cast<double>(time) / length);
      if (q >= 1 && q < 4e9)
        for (const double d : {-1.0, 0.0, 1.0}) tries.push_back(static_cast<uint32_t>(q + d));
      for (const uint32_t guess : tries) {
        uint32_t passes = guess;
        const float got = lb::loopTime(time, length, &passes);
        ASSERT_TRUE(same(got, want) || (std::isnan(got) && std::isnan(want)))
            << time << " in " << length << " from " << guess << ": " << got << " not " << want;
      }
    }
  }
  // Frame after frame, as an animator calls it, with the count carried on.
  for (const float length : {1.0f / 3.0f, 2.4f, 0.7f}) {
    uint32_t passes = 0;
    float time = 0;
    for (int frame = 0; frame < 20000; ++frame) {
      time += 1.0f / 30.0f;
      const float got = lb::loopTime(time, length, &passes);
      ASSERT_TRUE(same(got, std::fmod(time, length))) << time << " in " << length;
    }
  }
}

// A track whose keys all give one value is written without looking for keys; what it writes
// must be what interpolating between those keys gives, which a second track with the same keys
// and one more, different, key after them still works out the long way. A key that differs in
// one number only makes a moving track.
TEST_F(AnimTest, RepeatedKeysGiveWhatInterpolatingThemGives) {
  struct Case {
    const char* property;
    const char* value;  // of every key but the last of the long way's track
    const char* other;  // that last key
  };
  const Case cases[] = {
      {"rot", "0.25", "9"},
      {"rot", "-0.0", "9"},
      {"rot", "0", "9"},
      {"pos", "[1, -0.0]", "[5, 5, 5]"},
      {"pos", "[1.5, 2, 3]", "[0, 0]"},
      {"scale", "[2, 2]", "[1, 1, 1]"},
      {"alpha", "-0.0", "1"},
      {"color", "[0.5, 0.25, 1]", "[1, 1, 1, 1]"},
  };
  auto bits = [](const lb::Object* o) {
    const lb::RectTransform& r = o->rect();
    const auto* image = o->get<lb::Image>();
    std::vector<uint32_t> out;
    for (const float f : {r.anchoredPosition.x, r.anchoredPosition.y, r.anchoredPosition.z,
                          r.rotation, r.localScale.x, r.localScale.y, r.localScale.z,
                          image->color.r, image->color.g, image->color.b, image->color.a})
      out.push_back(std::bit_cast<uint32_t>(f));
    return out;
  };
  for (const auto& c : cases) {
    const std::string v = c.value;
    res.write("anim/same.controller.json", R"({ "states": [ {"name": "S", "clip": "same"} ] })");
    res.write("anim/same.clip.json",
              R"({ "length": 3.0, "tracks": [
        {"path": "Held", "property": ")" +
                  std::string(c.property) + R"(", "keys": [[0.2, )" + v + "], [1, " + v +
                  "], [1.9, " + v + R"(]]},
        {"path": "Long", "property": ")" +
                  c.property + R"(", "keys": [[0.2, )" + v + "], [1, " + v + "], [1.9, " + v +
                  "], [2.5, " + c.other + "]]} ] }");
    lb::World& w = makeWorld();
    lb::Animator* a = makeAnimated(w, "same");
    lb::Object* held = w.createObject("Held", &a->object());
    lb::Object* moving = w.createObject("Long", &a->object());
    held->add<lb::Image>();
    moving->add<lb::Image>();
    for (int f = 0; f < 57; ++f) {  // up to the last repeated key
      frames(1);
      ASSERT_EQ(bits(held), bits(moving)) << c.property << " " << v << " frame " << f;
      // Whatever else moved them, the next frame puts them back.
      for (lb::Object* o : {held, moving}) {
        o->rect().rotation = 45;
        o->rect().localScale = {3, 3, 3};
        o->setAnchoredPosition({7, 7});
        o->get<lb::Image>()->color = {0.1f, 0.1f, 0.1f, 0.1f};
      }
    }
    ASSERT_TRUE(trace.of("error").empty()) << trace.of("error")[0].dump();
  }

  // Keys differing in their last number only: z, and a colour's alpha.
  res.write("anim/near.controller.json", R"({ "states": [ {"name": "S", "clip": "near"} ] })");
  res.write("anim/near.clip.json", R"({ "length": 2.0, "tracks": [
      {"path": "Arm", "property": "pos", "keys": [[0, [1, 2, 3]], [1, [1, 2, 4]]]},
      {"path": "Arm", "property": "color", "keys": [[0, [1, 1, 1, 0]], [1, [1, 1, 1, 1]]]} ] })");
  lb::World& w = makeWorld();
  lb::Animator* a = makeAnimated(w, "near");
  lb::Object* arm = a->object().findChild("Arm");
  auto* image = arm->add<lb::Image>();
  frames(15);
  EXPECT_FLOAT_EQ(arm->rect().anchoredPosition.z, 3.5f);
  EXPECT_FLOAT_EQ(image->color.a, 0.5f);
}

// A switch track that holds one value still switches its object back every frame.
TEST_F(AnimTest, AHeldSwitchPutsItsObjectBackEveryFrame) {
  res.write("anim/hold.controller.json", R"({ "states": [ {"name": "S", "clip": "hold"} ] })");
  res.write("anim/hold.clip.json", R"({ "length": 1.0, "tracks": [
      {"path": "Arm", "property": "active", "keys": [[0, true], [0.5, true]]},
      {"path": "Leg", "property": "active", "keys": [[0, false]]} ] })");
  lb::World& w = makeWorld();
  lb::Animator* a = makeAnimated(w, "hold");
  lb::Object* arm = a->object().findChild("Arm");
  lb::Object* leg = w.createObject("Leg", &a->object());
  for (int f = 0; f < 40; ++f) {
    arm->setActive(false);
    leg->setActive(true);
    frames(1);
    ASSERT_TRUE(arm->activeSelf()) << f;
    ASSERT_FALSE(leg->activeSelf()) << f;
  }
}

// A clip that switches its own object off and on again starts the animator over: the new
// state's pose stands, and the rest of the old clip is not applied over it.
TEST_F(AnimTest, AClipThatRestartsItsAnimatorStopsThere) {
  res.write("anim/flicker.controller.json", R"({ "default": "Rest",
      "states": [ {"name": "Rest", "clip": "rest"}, {"name": "Flicker", "clip": "flicker"} ] })");
  res.write("anim/rest.clip.json", R"({ "length": 1.0, "tracks": [
      {"path": "Arm", "property": "rot", "keys": [[0, 10]]} ] })");
  res.write("anim/flicker.clip.json", R"({ "length": 1.0, "tracks": [
      {"property": "active", "keys": [[0, false]]},
      {"property": "active", "keys": [[0, true]]},
      {"path": "Arm", "property": "rot", "keys": [[0, 45]]},
      {"path": "Arm", "property": "scale", "keys": [[0, [2, 2, 1]]]},
      {"path": "Arm", "property": "pos", "keys": [[0, [7, 7]]]} ] })");
  lb::World& w = makeWorld();
  lb::Animator* a = makeAnimated(w, "flicker");
  lb::Object* arm = a->object().findChild("Arm");
  frames(1);
  EXPECT_FLOAT_EQ(arm->rect().rotation, 10);
  a->play("Flicker");
  frames(1);
  EXPECT_EQ(a->stateName(), "Rest");
  EXPECT_TRUE(a->object().activeSelf());
  EXPECT_FLOAT_EQ(arm->rect().rotation, 10);
  EXPECT_FLOAT_EQ(arm->rect().localScale.x, 1);
  EXPECT_FLOAT_EQ(arm->anchoredPosition().x, 0);
  frames(2);
  EXPECT_EQ(a->stateName(), "Rest");
  EXPECT_FLOAT_EQ(arm->rect().rotation, 10);
}

}  // namespace
