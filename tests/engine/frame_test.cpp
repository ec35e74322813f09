// The frame order the game relies on: when start runs, when destroyed objects go, what happens
// to invocations and timed tasks of components that go with them, and switching objects.

#include <functional>

#include "engine/core/scheduler.h"
#include "engine/core/task.h"
#include "tests/engine/engine_fixture.h"

using lbtest::journal;

namespace {

// Writes every hook into the journal as "<object>.<hook>".
class Probe : public lb::Component {
  LB_COMPONENT(Probe)
 public:
  int ticks = 0;
  std::function<void(Probe&)> onUpdate;  // what to do in the next update (then forgotten)
  std::function<void()> onStart;         // what to do when it starts
  void note(const std::string& what) { journal().push_back(object().name() + "." + what); }
  void awake() override { note("awake"); }
  void onEnable() override { note("enable"); }
  void start() override {
    note("start@" + std::to_string(world().frameCount()));
    if (onStart) onStart();
  }
  void update() override {
    ++ticks;
    if (onUpdate) {
      auto fn = std::move(onUpdate);
      onUpdate = nullptr;
      fn(*this);
    }
  }
  void onDisable() override { note("disable"); }
  void onDestroy() override { note("destroy"); }
  void Ping() { note("Ping@" + std::to_string(world().frameCount())); }
  void Spawn(const std::string& name) { world().createObject(name)->add<Probe>(); }
  lb::Task waitThenNote(double seconds) {
    co_await lb::waitSeconds(seconds);
    note("woke@" + std::to_string(world().frameCount()));
  }
  lb::Task outer() {
    // Starting tasks from a task grows the scheduler's list while this one runs.
    for (int i = 0; i < 20; ++i) startTask(waitThenNote(0.1));
    co_await lb::waitSeconds(0.5);
    note("outer@" + std::to_string(world().frameCount()));
  }
};

LB_REGISTER(Probe, lb::Component) {
  b.field("ticks", &Probe::ticks).op("Ping", &Probe::Ping).op("Spawn", &Probe::Spawn);
}

// A subclass: the fields and operations of Probe are reachable through it by name.
class LoudProbe : public Probe {
  LB_COMPONENT(LoudProbe)
 public:
  int volume = 3;
  void Shout() { note("shout"); }
};

LB_REGISTER(LoudProbe, Probe) {
  b.field("volume", &LoudProbe::volume).op("Shout", &LoudProbe::Shout);
}

bool has(const std::string& line) {
  return std::find(journal().begin(), journal().end(), line) != journal().end();
}

int countOf(const std::string& line) {
  return static_cast<int>(std::count(journal().begin(), journal().end(), line));
}

// Leaves a successor behind when it goes: a component made while a subtree is being removed.
class Heir : public Probe {
  LB_COMPONENT(Heir)
 protected:
  void onDestroy() override {
    Probe::onDestroy();
    world().createObject("Successor")->add<Probe>();
  }
};

LB_REGISTER(Heir, Probe) {}

// Keeps only the kinds of trace events it is asked for.
class PickySink : public lb::TraceSink {
 public:
  explicit PickySink(std::string kind) : kind_(std::move(kind)) {}
  void write(const lb::Json& event) override { events.push_back(event); }
  bool wants(std::string_view ev) const override { return ev == kind_; }
  std::vector<lb::Json> events;

 private:
  std::string kind_;
};

class FrameTest : public lbtest::WorldTest {};

TEST_F(FrameTest, StartRunsInTheFrameAfterCreation) {
  lb::World& w = makeWorld();
  lb::Object* a = w.createObject("A");
  Probe* pa = a->add<Probe>();
  // Made before the first frame: starts in frame 1; made during frame 1's update: frame 2.
  pa->onUpdate = [](Probe& p) { p.world().createObject("B")->add<Probe>(); };
  // Made while a host message is delivered in frame 2: frame 3.
  frames(1);
  EXPECT_TRUE(has("A.start@1"));
  EXPECT_FALSE(has("B.start@1"));
  w.postHostMessage("A", "Spawn", "C");
  frames(1);
  EXPECT_TRUE(has("B.start@2"));
  EXPECT_FALSE(has("C.start@2"));
  frames(1);
  EXPECT_TRUE(has("C.start@3"));
  // Awake and enable came at once, when they were made.
  EXPECT_TRUE(has("C.awake") && has("C.enable"));
  // Made in frame 1, it updates from frame 2 on.
  EXPECT_EQ(w.find("/B")->get<Probe>()->ticks, 2);
}

TEST_F(FrameTest, HostMessagesReachTheNamedObjectOrAreReported) {
  lb::World& w = makeWorld();
  w.createObject("Top");
  w.createObject("A", w.find("/Top"))->add<Probe>();
  frames(1);
  w.postHostMessage("A", "Ping", "", false);
  w.postHostMessage("Nobody", "Ping", "");
  w.postHostMessage("A", "Nope", "x");
  frames(1);
  EXPECT_TRUE(has("A.Ping@2"));
  const auto errors = trace.of("error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0]["text"].get<std::string>().find("'Nobody'"), std::string::npos);
  EXPECT_NE(errors[1]["text"].get<std::string>().find("'Nope'"), std::string::npos);
  EXPECT_EQ(trace.of("message").size(), 3u);
}

TEST_F(FrameTest, StartWaitsForAnInactiveObjectAndRunsOnce) {
  lb::World& w = makeWorld();
  lb::Object* a = w.createObject("A");
  a->setActive(false);
  a->add<Probe>();
  frames(3);
  EXPECT_TRUE(journal().empty());
  a->setActive(true);
  EXPECT_EQ(journal(), (std::vector<std::string>{"A.awake", "A.enable"}));
  frames(1);
  a->setActive(false);
  a->setActive(true);
  frames(2);
  EXPECT_EQ(countOf("A.start@4"), 1);
  EXPECT_EQ(countOf("A.awake"), 1);
  EXPECT_EQ(countOf("A.enable"), 2);
  EXPECT_EQ(countOf("A.disable"), 1);
}

TEST_F(FrameTest, ComponentsReadiedByAStartStartInCreationOrder) {
  // Everything waits hidden or disabled for two frames; then Opener is shown, and its start
  // shows or enables the others. Those made after Opener start in the same pass, in the order
  // they were made; those made before it in the next frame.
  lb::World& w = makeWorld();
  auto make = [&](const char* name, bool hidden, bool disabled) {
    lb::Object* o = w.createObject(name);
    if (hidden) o->setActive(false);
    Probe* p = o->add<Probe>();
    if (disabled) p->setEnabled(false);
    return p;
  };
  Probe* early = make("Early", true, false);
  Probe* earlyOff = make("EarlyOff", false, true);
  Probe* opener = make("Opener", true, false);
  Probe* late = make("Late", true, false);
  Probe* lateOff = make("LateOff", false, true);
  Probe* lateBoth = make("LateBoth", true, true);
  make("Never", true, false);
  opener->onStart = [&] {
    lateBoth->setEnabled(true);  // still hidden: waits
    for (Probe* p : {lateOff, earlyOff}) p->setEnabled(true);
    for (Probe* p : {late, early}) p->object().setActive(true);
  };
  frames(2);
  opener->object().setActive(true);
  frames(2);
  lateBoth->object().setActive(true);
  frames(1);
  std::vector<std::string> starts;
  for (const auto& l : journal())
    if (l.find(".start@") != std::string::npos) starts.push_back(l);
  EXPECT_EQ(starts,
            (std::vector<std::string>{"Opener.start@3", "Late.start@3", "LateOff.start@3",
                                      "Early.start@4", "EarlyOff.start@4", "LateBoth.start@5"}));
}

TEST_F(FrameTest, DestroyedObjectIsFoundUntilTheFrameEndsAndGoesChildrenFirst) {
  lb::World& w = makeWorld();
  lb::Object* panel = w.createObject("Panel");
  panel->add<Probe>();
  lb::Object* child = w.createObject("Child", panel);
  child->add<Probe>();
  w.createObject("Grand", child)->add<Probe>();
  lb::Object* other = w.createObject("Other");
  Probe* po = other->add<Probe>();
  frames(1);
  bool foundInUpdate = false;
  po->onUpdate = [&](Probe& p) {
    p.world().destroy(p.world().find("/Panel"));
    foundInUpdate = p.world().find("/Panel/Child/Grand") != nullptr;
  };
  journal().clear();
  frames(1);
  EXPECT_TRUE(foundInUpdate);
  EXPECT_EQ(w.find("/Panel"), nullptr);
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"Grand.disable", "Grand.destroy", "Child.disable",
                                      "Child.destroy", "Panel.disable", "Panel.destroy"}));
}

TEST_F(FrameTest, InvocationsOfADestroyedComponentNeverRun) {
  lb::World& w = makeWorld();
  lb::Object* a = w.createObject("A");
  Probe* pa = a->add<Probe>();
  lb::Object* killer = w.createObject("Killer");
  Probe* pk = killer->add<Probe>();
  frames(1);
  // Due in this very frame, but the object is destroyed in the update before invocations run.
  pa->invoke("Ping", 0);
  pa->invokeRepeating("Ping", 0.1f, 0.1f);
  pk->onUpdate = [a](Probe& p) { p.world().destroy(a); };
  frames(10);
  for (const auto& line : journal()) EXPECT_EQ(line.rfind("A.Ping", 0), std::string::npos) << line;
}

TEST_F(FrameTest, InvokeRepeatAndCancel) {
  lb::World& w = makeWorld();
  Probe* p = w.createObject("A")->add<Probe>();
  frames(1);  // time 1/30
  p->invoke("Ping", 1.0f);
  p->invokeRepeating("Ping", 0.0f, 10.0f / 30.0f);
  EXPECT_TRUE(p->isInvoking("Ping"));
  frames(30);
  // The repeat first runs in the next frame, then every ten frames from when it was due; the
  // single call falls on the fourth repeat.
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"A.awake", "A.enable", "A.start@1", "A.Ping@2", "A.Ping@11",
                                      "A.Ping@21", "A.Ping@31", "A.Ping@31"}));
  p->cancelInvoke();
  EXPECT_FALSE(p->isInvoking("Ping"));
  journal().clear();
  frames(30);
  EXPECT_TRUE(journal().empty());
  // Cancelling one operation by name leaves the others.
  p->invoke("Ping", 0.1f);
  p->invoke("Spawn", 0.1f);
  p->cancelInvoke("Spawn");
  frames(5);
  EXPECT_EQ(journal().size(), 1u);
  EXPECT_EQ(w.find("/A")->childCount(), 0u);
  // An unknown operation is an error event, nothing else.
  p->invoke("NoSuchOp", 0);
  frames(1);
  ASSERT_EQ(trace.of("error").size(), 1u);
  EXPECT_NE(trace.of("error")[0]["text"].get<std::string>().find("NoSuchOp"), std::string::npos);
}

TEST_F(FrameTest, TimedTasksResumeAfterTheirWaitAndDieWithTheirObject) {
  lb::World& w = makeWorld();
  Probe* a = w.createObject("A")->add<Probe>();
  Probe* b = w.createObject("B")->add<Probe>();
  a->startTask(a->waitThenNote(1.0));
  b->startTask(b->waitThenNote(1.0));
  frames(29);
  EXPECT_EQ(countOf("A.woke@29") + countOf("B.woke@29"), 0);
  EXPECT_EQ(journal().size(), 6u);  // awake, enable, start of each
  frames(1);
  EXPECT_TRUE(has("A.woke@30"));
  EXPECT_TRUE(has("B.woke@30"));

  b->startTask(b->waitThenNote(0.5));
  w.destroy(w.find("/B"));
  frames(30);
  EXPECT_EQ(w.scheduler().taskCount(), 0u);
  EXPECT_EQ(countOf("B.woke@45"), 0);
}

TEST_F(FrameTest, TaskDueInTheFrameItsObjectIsDestroyedDoesNotResume) {
  lb::World& w = makeWorld();
  Probe* a = w.createObject("A")->add<Probe>();
  Probe* killer = w.createObject("Killer")->add<Probe>();
  a->startTask(a->waitThenNote(2.0 / 30.0));
  frames(1);
  killer->onUpdate = [](Probe& p) { p.world().destroy(p.world().find("/A")); };
  frames(3);
  EXPECT_FALSE(has("A.woke@2"));
}

TEST_F(FrameTest, TasksStartedFromATaskAllRun) {
  lb::World& w = makeWorld();
  Probe* a = w.createObject("A")->add<Probe>();
  a->startTask(a->outer());
  frames(20);
  EXPECT_EQ(countOf("A.woke@3"), 20);
  EXPECT_TRUE(has("A.outer@15"));
  EXPECT_EQ(w.scheduler().taskCount(), 0u);
}

TEST_F(FrameTest, SwitchingAnObjectOffStopsItsTasks) {
  lb::World& w = makeWorld();
  lb::Object* o = w.createObject("A");
  Probe* a = o->add<Probe>();
  a->startTask(a->waitThenNote(0.2));
  o->setActive(false);
  frames(10);
  o->setActive(true);
  frames(10);
  EXPECT_EQ(journal(), (std::vector<std::string>{"A.awake", "A.enable", "A.disable", "A.enable",
                                                 "A.start@11"}));
}

TEST_F(FrameTest, SetActiveWakesOnceAndEnablesTheWholeSubtree) {
  lb::World& w = makeWorld();
  lb::Object* top = w.createObject("Top");
  top->setActive(false);
  top->add<Probe>();
  lb::Object* kid = w.createObject("Kid", top);
  kid->add<Probe>();
  lb::Object* off = w.createObject("Off", top);
  off->setActive(false);
  off->add<Probe>();
  top->setActive(true);
  top->setActive(false);
  top->setActive(true);
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"Top.awake", "Top.enable", "Kid.awake", "Kid.enable",
                                      "Top.disable", "Kid.disable", "Top.enable", "Kid.enable"}));
  EXPECT_FALSE(off->activeInHierarchy());
  // A disabled component is not enabled with its object, and gets no update.
  Probe* kp = kid->get<Probe>();
  kp->setEnabled(false);
  frames(2);
  EXPECT_EQ(kp->ticks, 0);
  EXPECT_EQ(countOf("Kid.disable"), 2);
}

TEST_F(FrameTest, UpdateRunsInTreeOrder) {
  lb::World& w = makeWorld();
  lb::Object* a = w.createObject("A");
  lb::Object* b = w.createObject("B");
  lb::Object* a1 = w.createObject("A1", a);
  for (lb::Object* o : {b, a1, a}) {
    Probe* p = o->add<Probe>();
    p->onUpdate = [](Probe& q) { q.note("update"); };
  }
  frames(1);
  std::vector<std::string> updates;
  for (const auto& l : journal())
    if (l.ends_with(".update")) updates.push_back(l);
  EXPECT_EQ(updates, (std::vector<std::string>{"A.update", "A1.update", "B.update"}));
}

// The frame keeps who updates and who starts from one frame to the next; every way the tree
// changes between frames, or during the updates, must show in the next update.
TEST_F(FrameTest, UpdatesAndStartsFollowEveryChangeOfTheTree) {
  lb::World& w = makeWorld();
  lb::Object* hidden = w.createObject("Hidden");
  hidden->setActive(false);
  lb::Object* a = w.createObject("A");
  lb::Object* b = w.createObject("B");
  lb::Object* c = w.createObject("C");
  lb::Object* late = w.createObject("Late");
  for (lb::Object* o : {a, b, c}) o->add<Probe>();
  Probe* lateProbe = late->add<Probe>();
  lateProbe->setEnabled(false);
  lb::Object* moved = w.createObject("Moved", hidden);
  moved->add<Probe>();
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* updates;
  };
  const std::vector<Step> steps = {
      {"first frame", [] {}, "A B C "},
      {"nothing changed", [] {}, "A B C "},
      {"an update switches a later object off in the same frame",
       [&] { a->get<Probe>()->onUpdate = [&](Probe&) { c->setActive(false); }; }, "B "},
      {"switched on again between frames", [&] { c->setActive(true); }, "A B C "},
      {"moved to the front of the roots", [&] { c->setSiblingIndex(0); }, "C A B "},
      {"moved under a hidden object", [&] { b->setParent(hidden); }, "C A "},
      {"a disabled component enabled: it starts and updates in the next frame",
       [&] { lateProbe->setEnabled(true); }, "C A Late "},
      {"nothing changed again", [] {}, "C A Late "},
      {"a hidden component's object moved out into the open", [&] { moved->setParent(nullptr); },
       "C A Late Moved "},
      {"moved back under the hidden object", [&] { moved->setParent(hidden); }, "C A Late "},
  };
  std::vector<std::string> starts;
  for (const auto& s : steps) {
    s.change();
    // A hook set by the change itself runs in place of the note.
    const auto hook = a->get<Probe>()->onUpdate;
    journal().clear();
    for (lb::Object* o : {a, b, c, late, moved}) {
      Probe* p = static_cast<Probe*>(o->getComponent(Probe::staticClass()));
      if (!(o == a && hook)) p->onUpdate = [](Probe& q) { q.note("update"); };
    }
    frames(1);
    std::string order;
    for (const auto& l : journal()) {
      if (l.ends_with(".update")) order += l.substr(0, l.find('.')) + " ";
      if (l.find(".start@") != std::string::npos) starts.push_back(l);
    }
    for (lb::Object* o : {a, b, c, late, moved})
      static_cast<Probe*>(o->getComponent(Probe::staticClass()))->onUpdate = nullptr;
    EXPECT_EQ(order, s.updates) << s.what;
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"A.start@1", "B.start@1", "C.start@1", "Late.start@7",
                                              "Moved.start@9"}));
}

TEST_F(FrameTest, ReflectionFindsFieldsAndOpsByNameIncludingInherited) {
  makeWorld();
  Probe::staticClass();  // a class is known by name once it has been described
  const lb::ClassInfo* info = lb::ClassRegistry::get().find("Probe");
  ASSERT_NE(info, nullptr);
  lb::Object* o = world->createObject("A");
  Probe* p = o->add<Probe>();
  const lb::FieldInfo* f = info->findField("ticks");
  ASSERT_NE(f, nullptr);
  std::string err;
  EXPECT_TRUE(f->setValue(*p, 7, &err));
  EXPECT_EQ(p->ticks, 7);
  EXPECT_EQ(f->get(*p), 7);
  EXPECT_FALSE(f->setValue(*p, "seven", &err));
  EXPECT_FALSE(f->setValue(*p, 1e20, &err));
  EXPECT_FALSE(f->setValue(*p, 2.5, &err));
  EXPECT_TRUE(f->setValue(*p, 3.0, &err));
  EXPECT_EQ(p->ticks, 3);
  EXPECT_TRUE(p->callOp("Spawn", "Made"));
  EXPECT_NE(world->find("/Made"), nullptr);
  EXPECT_FALSE(p->callOp("Nope"));
  EXPECT_EQ(info->findField("nope"), nullptr);

  LoudProbe::staticClass();
  const lb::ClassInfo* loud = lb::ClassRegistry::get().find("LoudProbe");
  ASSERT_NE(loud, nullptr);
  EXPECT_TRUE(loud->isA(*info));
  EXPECT_FALSE(info->isA(*loud));
  LoudProbe* lp = world->createObject("L")->add<LoudProbe>();
  EXPECT_NE(loud->findField("ticks"), nullptr);
  EXPECT_NE(loud->findField("volume"), nullptr);
  EXPECT_TRUE(lp->callOp("Ping"));
  EXPECT_TRUE(lp->callOp("Shout"));
  EXPECT_TRUE(has("L.Ping@0") && has("L.shout"));
  // Looked up as its base class, the object answers with the subclass component.
  EXPECT_EQ(world->find("/L")->get<Probe>(), lp);
  EXPECT_EQ(info->findOp("Shout"), nullptr);
}

// Whether an object is active is kept from one question to the next; every switch and every move
// above it must show at once, and in the next frame.
TEST_F(FrameTest, ActiveInHierarchyFollowsEverySwitchAndMoveAboveIt) {
  lb::World& w = makeWorld();
  lb::Object* root = w.createObject("Root");
  lb::Object* mid = w.createObject("Mid", root);
  lb::Object* leaf = w.createObject("Leaf", mid);
  lb::Object* shelf = w.createObject("Shelf");
  struct Step {
    const char* what;
    std::function<void()> change;
    bool leafActive;
  };
  const std::vector<Step> steps = {
      {"all on", [] {}, true},
      {"the root switched off", [&] { root->setActive(false); }, false},
      {"the root on again", [&] { root->setActive(true); }, true},
      {"the middle off", [&] { mid->setActive(false); }, false},
      {"the middle, still off, moved out to be a root", [&] { mid->setParent(nullptr); }, false},
      {"the middle on again", [&] { mid->setActive(true); }, true},
      {"another root hidden", [&] { shelf->setActive(false); }, true},
      {"the leaf moved under the hidden root", [&] { leaf->setParent(shelf); }, false},
      {"the hidden root shown", [&] { shelf->setActive(true); }, true},
      {"the leaf itself off", [&] { leaf->setActive(false); }, false},
      {"the leaf on and moved back",
       [&] {
         leaf->setActive(true);
         leaf->setParent(mid);
       },
       true},
  };
  for (const auto& s : steps) {
    s.change();
    EXPECT_EQ(leaf->activeInHierarchy(), s.leafActive) << s.what;
    EXPECT_EQ(leaf->get<Probe>(), nullptr);
    frames(1);
    EXPECT_EQ(leaf->activeInHierarchy(), s.leafActive) << s.what << ", a frame later";
  }
}

// A class without an update of its own updates through the one it inherits.
TEST_F(FrameTest, AnInheritedUpdateRunsEveryFrame) {
  lb::World& w = makeWorld();
  auto* plain = w.createObject("Plain")->add<Probe>();
  auto* loud = w.createObject("Loud")->add<LoudProbe>();
  frames(3);
  EXPECT_GT(plain->ticks, 0);
  EXPECT_EQ(loud->ticks, plain->ticks);
}

// Components that never started (their objects hidden) go with their subtree; one made while it
// goes, and one still waiting elsewhere, start as usual.
TEST_F(FrameTest, RemovingHiddenComponentsLeavesTheOthersWaiting) {
  lb::World& w = makeWorld();
  lb::Object* panel = w.createObject("Panel");
  for (const char* name : {"HiddenA", "HiddenB"}) {
    lb::Object* o = w.createObject(name, panel);
    o->setActive(false);
    o->add<Probe>();
  }
  w.createObject("Shown", panel)->add<Heir>();
  lb::Object* waiting = w.createObject("Waiting");
  waiting->setActive(false);
  waiting->add<Probe>();
  frames(2);
  w.destroy(panel);
  frames(1);
  EXPECT_EQ(w.find("/Panel"), nullptr);
  EXPECT_TRUE(has("Shown.destroy"));
  frames(1);
  EXPECT_TRUE(has("Successor.start@4"));
  waiting->setActive(true);
  frames(1);
  EXPECT_TRUE(has("Waiting.start@5"));
  EXPECT_FALSE(has("HiddenA.start@5") || has("HiddenB.start@5"));
}

TEST_F(FrameTest, ATraceSinkIsGivenOnlyTheEventsItWants) {
  lb::World& w = makeWorld();
  PickySink sink("log");
  w.setTraceSink(&sink);
  w.log("kept");
  w.error("left out");
  w.setTargetFrameRate(30);
  frames(1);
  w.setTraceSink(nullptr);
  EXPECT_TRUE(w.logContains("left out"));  // the log keeps what the trace leaves out
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0]["ev"], "log");
  EXPECT_EQ(sink.events[0]["text"], "kept");
}

}  // namespace

// A frame of real time advances game time by at most a quarter of a second while the local
// clock gets all of it; time passed without frames moves only the clock. What game time did not
// get is told to the next frame, once. Each case is a windowed world's frames: (real seconds,
// seconds passed without frames before it), then what game time, the clock and the frame's
// missed seconds show after the last one.
TEST_F(FrameTest, GameTimeIsLimitedPerFrameWhileTheClockKeepsRealTime) {
  struct Step {
    double real;
    double passedBefore;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    double time, clock, missed;
  };
  const Case cases[] = {
      {"frames at the pace", {{1 / 30.0, 0}, {1 / 30.0, 0}, {1 / 30.0, 0}}, 0.1, 0.1, 0},
      {"a frame at the limit", {{0.25, 0}}, 0.25, 0.25, 0},
      {"a process stopped for ten seconds",
       {{1 / 30.0, 0}, {10, 0}},
       1 / 30.0 + 0.25,
       1 / 30.0 + 10,
       9.75},
      {"a pause of five seconds", {{1 / 30.0, 0}, {1 / 30.0, 5}}, 2 / 30.0, 2 / 30.0 + 5, 5},
      {"missed time is told once", {{3, 0}, {1 / 30.0, 0}}, 0.25 + 1 / 30.0, 3 + 1 / 30.0, 0},
      {"a clock that runs backwards counts as no time", {{-2, 0}}, 1 / 30.0, 1 / 30.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lb::WorldSettings s;
    s.deterministic = false;
    s.resourceDir = res.path;
    s.artDir = res.path / "art";
    lb::World w(s);
    for (const Step& step : c.steps) {
      w.passRealTime(static_cast<int64_t>(step.passedBefore * 1e6));
      w.runFrame(step.real);
      EXPECT_LE(w.deltaTime(), lb::World::kMaxFrameSeconds);
    }
    EXPECT_NEAR(w.time(), c.time, 1e-6);
    EXPECT_NEAR(static_cast<double>(w.clock().nowMicros()) / 1e6, c.clock, 1e-5);
    EXPECT_NEAR(w.realSecondsMissed(), c.missed, 1e-5);
  }
  // Headless, every frame is 1/30 s whatever it is given; only time passed without frames
  // reaches the clock beyond that.
  lb::World& h = makeWorld();
  h.runFrame(10);
  h.passRealTime(60'000'000);
  h.runFrame(10);
  EXPECT_NEAR(h.time(), 2 / 30.0, 1e-9);
  EXPECT_NEAR(static_cast<double>(h.clock().nowMicros()) / 1e6, 60 + 2 / 30.0, 1e-5);
  EXPECT_NEAR(h.realSecondsMissed(), 60, 1e-9);
}
