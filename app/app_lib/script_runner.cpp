/*
 * Runs scenario scripts against the game app and returns a status: 1 when a command failed, 2 when
 * the script file could not be read or the trace could not be written, else 0. A Runner pulls
 * commands from a source, either a parsed list or a reader over the text, and carries each out
 * before asking for the next, stopping at the first failure. Setup commands collect in app
 * options; the app object is made by the first command that needs it and booted by the first that
 * needs the running game. `until` and `expect` share one evaluator for conditions. Results go to
 * the trace, failures also to the error stream.
 */
#include "app/app_lib/script_runner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/app_lib/game_app.h"
#include "app/app_lib/trace_writer.h"
#include "engine/anim/animator.h"
#include "engine/core/clock.h"
#include "engine/core/component.h"
#include "engine/core/statics.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/net/download.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/startup/prefabs.h"

namespace lb {

namespace {

using script::CmpOp;
using script::Command;
using script::Condition;
using script::CondKind;
using script::opText;

// Time turns into frames at 30 a second, rounded to the nearest: 2.5s gives 75, and 10ms gives 0.
int64_t framesOf(const script::Duration& d) {
  if (d.frames) return d.count;
  return static_cast<int64_t>(std::llround(d.seconds * 30.0));
}

// A frame count is multiplied before it is divided, so part seconds survive: 1 frame gives 33333
// and 90 frames give 3000000. The parser's limit of 100 years keeps that product well inside 64
// bits.
int64_t microsOf(const script::Duration& d) {
  if (d.frames) return d.count * 1000000 / 30;
  return static_cast<int64_t>(std::llround(d.seconds * 1e6));
}

// A script value as JSON: numbers, true/false, null, else a text.
Json valueOf(const std::string& text) {
  // These three words match exactly, so "True" stays a text.
  if (text == "true") return true;
  if (text == "false") return false;
  if (text == "null") return nullptr;
  char* end = nullptr;
  const long long i = std::strtoll(text.c_str(), &end, 10);
  // The number must use up the whole text: "12" is an integer, "12.5" goes on to the next attempt
  // and "12abc" ends as a text. An empty text also leaves `end` at the terminator, so without the
  // first test it would read as 0.
  if (!text.empty() && *end == '\0') return i;
  const double d = std::strtod(text.c_str(), &end);
  // "inf", "nan" and decimals too large for a double stay texts, since JSON has no number for
  // them.
  if (!text.empty() && *end == '\0' && std::isfinite(d)) return d;
  return text;
}

// The types of both sides choose the rule: two numbers, two booleans, a null on either side, else
// texts. `detail` is written only when the operator does not fit the types.
bool compare(const Json& have, CmpOp op, const std::string& wantText, std::string* detail) {
  const Json want = valueOf(wantText);
  int order = 0;  // -1, 0, 1
  bool ordered = true;
  if (have.is_number() && want.is_number()) {
    const double a = have.get<double>(), b = want.get<double>();
    // Values stored as floats compare with the script's decimals at float precision.
    const double fa = static_cast<float>(a), fb = static_cast<float>(b);
    // A float field set to 0.1 reads back as about 0.1000000015 in double, which differs from the
    // script's 0.1; narrowed to float, the two are equal.
    order = fa < fb ? -1 : fa > fb ? 1 : 0;
  } else if (have.is_boolean() && want.is_boolean()) {
    // Here 1 only means "different"; clearing `ordered` makes <, <=, > and >= fail below instead
    // of using that 1 as a rank.
    order = have.get<bool>() == want.get<bool>() ? 0 : 1;
    ordered = false;
  } else if (have.is_null() || want.is_null()) {
    // Null equals only null, so a null value compared with 5 satisfies != but not ==.
    order = have.is_null() && want.is_null() ? 0 : 1;
    ordered = false;
  } else {
    // Mixed types meet here and compare as texts, byte by byte. A text field holding "10" against
    // 9 counts as less, because '1' sorts before '9'.
    const std::string a = have.is_string() ? have.get<std::string>() : have.dump();
    order = a < wantText ? -1 : a > wantText ? 1 : 0;
  }
  if (!ordered && op != CmpOp::Eq && op != CmpOp::Ne) {
    *detail = "cannot order " + have.dump();
    return false;
  }
  switch (op) {
    case CmpOp::Eq:
      return order == 0;
    case CmpOp::Ne:
      return order != 0;
    case CmpOp::Lt:
      return order < 0;
    case CmpOp::Le:
      return order <= 0;
    case CmpOp::Gt:
      return order > 0;
    case CmpOp::Ge:
      return order >= 0;
  }
  return false;
}

// An unknown class name and a component the object lacks both give null, so callers report them
// with the same message.
Component* componentOn(Object& o, const std::string& cls) {
  const ClassInfo* info = ClassRegistry::get().find(cls);
  return info ? o.getComponent(*info) : nullptr;
}

// A missing key becomes JSON null, which the pref conditions take as "absent". A value that is
// neither an int nor a float is read as a string.
Json prefValue(PrefStore& store, const std::string& key) {
  const auto& all = store.all();
  auto it = all.find(key);
  if (it == all.end()) return nullptr;
  if (const auto* i = std::get_if<int32_t>(&it->second)) return *i;
  if (const auto* f = std::get_if<float>(&it->second)) return *f;
  return std::get<std::string>(it->second);
}

// Gives the state a `dump` without fields writes. Component entries appear only for components the
// object has, so a missing "text" key means no Text component rather than an empty one.
Json dumpObject(Object& o) {
  Json d;
  d["path"] = o.path();
  d["active"] = o.activeInHierarchy();
  d["activeSelf"] = o.activeSelf();
  const Vec2 a = o.anchoredPosition();
  d["pos"] = Json::array({a.x, a.y, o.rect().anchoredPosition.z});
  d["rot"] = o.rect().rotation;
  d["scale"] = Json::array({o.rect().localScale.x, o.rect().localScale.y, o.rect().localScale.z});
  // The sprite reported is the override texture when one is set, else the image's own.
  if (auto* img = o.get<Image>()) {
    d["image"] = {{"enabled", img->enabled()},
                  {"color", Json::array({img->color.r, img->color.g, img->color.b, img->color.a})},
                  {"fill", img->fillAmount},
                  {"sprite", img->overrideTexture.empty() ? img->sprite : img->overrideTexture}};
  }
  if (auto* t = o.get<Text>()) d["text"] = t->text;
  if (auto* b = o.get<Button>()) d["button"] = {{"interactable", b->interactable}};
  if (auto* an = o.get<Animator>()) {
    d["animator"] = {{"enabled", an->enabled()},
                     {"state", an->stateName()},
                     {"time", an->normalizedTime()},
                     {"speed", an->speed}};
  }
  if (auto* v = o.get<VideoPlayer>()) d["video"] = {{"enabled", v->enabled()}};
  if (auto* rb = o.get<Rigidbody>()) {
    d["body"] = {{"velocity", Json::array({rb->velocity.x, rb->velocity.y, rb->velocity.z})},
                 {"gravity", rb->useGravity}};
  }
  if (auto* c = o.get<BoxCollider>()) d["collider"] = {{"enabled", c->enabled()}};
  return d;
}

// Holds what lasts through one script run: the app, the options gathered for it, the screenshot
// renderer and the log lines seen. The options and the trace writer are borrowed and must outlive
// the runner.
class Runner {
 public:
  // `takesScreenshots`: the script has a screenshot somewhere, so the picture of each frame is
  // kept before a command changes what it shows.
  Runner(const ScriptOptions& options, TraceWriter* trace, bool takesScreenshots)
      : options_(options), trace_(trace), takesScreenshots_(takesScreenshots) {}

  // Runs the commands `next` gives, one at a time, until it gives none or one fails.
  int run(const std::function<bool(Command*)>& next);

 private:
  // Records a failure but does not end the run by itself: the caller must return false from step()
  // afterwards, which stops the loop in run().
  void fail(const Command& c, const std::string& detail) {
    write({{"ev", "expect"}, {"line", c.line}, {"ok", false}, {"detail", detail}});
    if (options_.errors) *options_.errors << "line " << c.line << ": " << detail << "\n";
    failed_ = true;
  }
  // Once booted, events go through the world's trace, which takes the name as a separate argument.
  // The name is therefore copied out before "ev" is erased. Before that there is no running world
  // to ask, so the event goes straight to the writer as frame 0.
  void write(Json ev) {
    if (app_ && app_->booted()) {
      const std::string name = ev["ev"].get<std::string>();
      ev.erase("ev");
      app_->world().trace(name, std::move(ev));
    } else if (trace_) {
      Json e{{"frame", 0}};
      for (auto& [k, v] : ev.items()) e[k] = v;
      trace_->write(e);
    }
  }
  // Needs `app_` to exist; step() makes it before calling this.
  void ensureBooted() {
    if (!app_->booted()) app_->boot();
  }
  // A stop request is looked for after every frame, so even a long wait ends within one frame of
  // it. Stopping is not a failure and leaves the status at 0.
  void frames(int64_t n) {
    for (int64_t i = 0; i < n && !stopped_; ++i) {
      app_->world().runFrame();
      // The picture in the renderer is now one frame old, so the next drawFrame() must draw again.
      frameDrawn_ = false;
      if (options_.afterFrame) options_.afterFrame(app_->world());
      if (options_.stopRequested && options_.stopRequested()) stopped_ = true;
    }
  }
  // Draws the frame last run into the screenshot renderer, once per frame.
  void drawFrame() {
    if (!shots_) {
      // One renderer for every screenshot: its fonts and laid-out texts are kept between them.
      shots_ = std::make_unique<SoftwareRenderer>();
      // The world is looked up when an error arrives, not captured here, because a restart or
      // crash replaces it while the renderer stays.
      shots_->setErrorReporter([this](const std::string& e) { app_->world().error(e); });
    }
    if (frameDrawn_) return;
    renderWorld(app_->world(), *shots_);
    frameDrawn_ = true;
  }
  // A command between frames is about to change the world: the window goes on showing the
  // frame last run until the next one, so a screenshot taken before then shows that frame.
  void keepFrame() {
    // Before the first frame the window has shown nothing, so there is no picture to keep.
    if (takesScreenshots_ && app_ && app_->booted() && app_->world().frameCount() > 0) drawFrame();
  }
  bool holds(const Condition& c, std::string* detail);
  bool step(const Command& c);

  const ScriptOptions& options_;
  TraceWriter* trace_;
  std::unique_ptr<GameApp> app_;
  // Filled by the setup commands while there is no app. Once the app exists, changes here count
  // only when step() copies them into the app's own options.
  AppOptions setup_;
  std::unique_ptr<SoftwareRenderer> shots_;
  const bool takesScreenshots_;
  // The screenshot renderer holds the frame last run (drawn, and not changed since).
  bool frameDrawn_ = false;
  bool failed_ = false;
  bool stopped_ = false;
  // Each echoed log line in order, kept for the whole run, restarts included: a `log` condition
  // also holds for a line written long before it is asked.
  std::vector<std::string> logSeen_;
};

// Tests a condition against the world as it is now, without running a frame. `detail` is filled
// whether or not it holds, as `expect` also traces successes. Missing objects make a condition
// false instead of ending the run, which lets `until` wait for something to appear.
bool Runner::holds(const Condition& c, std::string* detail) {
  World& w = app_->world();
  switch (c.kind) {
    case CondKind::Panel:
    case CondKind::Gone: {
      // Panels are looked up below /Canvas. Without a canvas no panel is there, so `gone` holds.
      Object* canvas = w.find("/Canvas");
      const bool there = canvas && canvas->findChild(c.path) != nullptr;
      *detail = std::string("panel ") + c.path + (there ? " exists" : " does not exist");
      return c.kind == CondKind::Panel ? there : !there;
    }
    case CondKind::Active:
    case CondKind::Inactive: {
      Object* o = w.find(c.path);
      // A missing object is neither active nor inactive: both conditions are false.
      if (!o) {
        *detail = "no object at " + c.path;
        return false;
      }
      const bool on = o->activeInHierarchy();
      *detail = c.path + (on ? " is active" : " is not active");
      return c.kind == CondKind::Active ? on : !on;
    }
    case CondKind::State: {
      Object* o = w.find(c.path);
      Animator* a = o ? o->get<Animator>() : nullptr;
      if (!a) {
        *detail = o ? c.path + " has no animator" : "no object at " + c.path;
        return false;
      }
      *detail = c.path + " is in state " + a->stateName();
      return a->stateName() == c.state;
    }
    case CondKind::Field:
    case CondKind::FieldStatic: {
      Json have;
      if (c.kind == CondKind::FieldStatic) {
        if (!Statics::get().has(c.component, c.field)) {
          *detail = "no static field " + c.component + "." + c.field;
          return false;
        }
        have = Statics::get().read(c.component, c.field);
      } else {
        // Object, component and field are looked up in turn, each only if the one before was
        // found, so the message names the first that is missing.
        Object* o = w.find(c.path);
        Component* comp = o ? componentOn(*o, c.component) : nullptr;
        const FieldInfo* f = comp ? comp->classInfo().findField(c.field) : nullptr;
        if (!f) {
          *detail = !o      ? "no object at " + c.path
                    : !comp ? c.path + " has no " + c.component
                            : c.component + " has no field " + c.field;
          return false;
        }
        have = f->get(*comp);
      }
      std::string why;
      const bool ok = compare(have, c.op, c.value, &why);
      *detail = c.component + "." + c.field + " is " + have.dump() + ", wanted " + opText(c.op) +
                " " + c.value + (why.empty() ? "" : " (" + why + ")");
      return ok;
    }
    case CondKind::Pref:
    case CondKind::NoPref: {
      const Json have = prefValue(app_->store(), c.path);
      if (c.kind == CondKind::NoPref) {
        *detail = "pref " + c.path + " is " + have.dump();
        return have.is_null();
      }
      // An absent key fails every comparison, != included: `pref` KEY != 5 is false until the key
      // exists. `nopref` is the test for absence.
      if (have.is_null()) {
        *detail = "pref " + c.path + " is absent";
        return false;
      }
      std::string why;
      const bool ok = compare(have, c.op, c.value, &why);
      *detail =
          "pref " + c.path + " is " + have.dump() + ", wanted " + opText(c.op) + " " + c.value;
      return ok;
    }
    case CondKind::Log: {
      // The whole line must match: "Saved" does not find a line reading "Saved game".
      const bool seen = std::find(logSeen_.begin(), logSeen_.end(), c.path) != logSeen_.end();
      *detail = "log line \"" + c.path + "\"" + (seen ? " was written" : " was not written");
      return seen;
    }
  }
  return false;
}

// Carries out one command in a fixed order: keep the current picture if the command will disturb
// it, gather setup, make the app, boot it, then act. It returns false only after fail() has
// recorded why.
bool Runner::step(const Command& c) {
  const std::string& n = c.name;
  if (n == "pref" || n == "set" || n == "call" || n == "load" || n == "destroy" || n == "message")
    keepFrame();
  else if (n == "restart" || n == "crash")
    frameDrawn_ = false;  // a new world: nothing of it is drawn yet
  if (n == "seed") {
    setup_.world.seed = c.seed;
  } else if (n == "display") {
    setup_.world.displayWidth = c.width;
    setup_.world.displayHeight = c.height;
  } else if (n == "language") {
    setup_.world.chinese = c.text == "zh";
  } else if (n == "clock") {
    setup_.world.clockStartMicros = c.number * 1000000;
  } else if (n == "promo-server") {
    setup_.promoServer = c.text;
  }
  // A `pref` may have made the app already; setup still counts until it boots.
  const bool setup =
      n == "seed" || n == "display" || n == "language" || n == "clock" || n == "promo-server";
  if (app_ && !app_->booted() && setup) {
    // The app's clock is carried over the copy, because `advance-clock` moves it there and not in
    // `setup_`. With a noon start, `advance-clock 1h` then `seed 7` must leave 13:00; a plain copy
    // would return it to noon.
    const int64_t clock = app_->options().world.clockStartMicros;
    app_->options().world = setup_.world;
    app_->options().world.clockStartMicros = clock;
    app_->options().promoServer = setup_.promoServer;
    // Only a `clock` command itself replaces the time, dropping earlier advances.
    if (n == "clock") app_->options().world.clockStartMicros = setup_.world.clockStartMicros;
  }
  // Setup commands alone make no app. `pref` and `advance-clock` make one without booting it, so
  // that they can prepare the store and the start time.
  if (script::bootsApp(n) || n == "pref" || n == "advance-clock") {
    if (!app_) {
      app_ = std::make_unique<GameApp>(setup_, trace_);
      // The log echo and the download wait belong to a World, not to the app, so they are attached
      // to each world handed over here. The hook is set before the boot below.
      app_->onWorldCreated = [this](World& w) {
        if (options_.onWorldCreated) options_.onWorldCreated(w);
        w.setLogEcho([this](const std::string& line) { logSeen_.push_back(line); });
        // A download under way holds the next frame until it has finished.
        w.setBeforeDeliver([&w] {
          if (w.downloaderStarted()) w.downloader().waitIdle();
        });
      };
    }
  }
  if (script::bootsApp(n)) ensureBooted();

  if (n == "pref") {
    PrefStore& store = app_->store();
    const std::string& what = c.args[0];
    if (what == "int")
      store.setInt(c.path, static_cast<int32_t>(c.number));
    else if (what == "float")
      store.setFloat(c.path, static_cast<float>(c.real));
    else if (what == "string")
      store.setString(c.path, c.value);
    else if (what == "delete")
      store.remove(c.path);
    else if (what == "clear")
      store.clear();
    // Before boot the change is committed at once; in a running game it stays in the store with no
    // commit from here.
    if (!app_->booted()) store.commit();
  } else if (n == "advance-clock") {
    // Every date the game writes and reads back has four digits for the year.
    static const int64_t kLatest = LocalClock::fromCivil(9999, 12, 31, 23, 59, 59);
    const int64_t micros = microsOf(*c.duration);
    const int64_t now =
        app_->booted() ? app_->world().clock().nowMicros() : app_->options().world.clockStartMicros;
    // Comparing with the time left avoids forming a sum past the limit. At 9999-12-31T23:00:00
    // there are 3599 seconds left, so 59m is accepted and 1h is refused.
    if (micros > kLatest - now) {
      fail(c, "advance-clock: the clock would pass 9999-12-31T23:59:59");
      return false;
    }
    // The app was away: real time passes without frames, as while the window is left.
    if (app_->booted())
      app_->world().passRealTime(micros);
    else
      app_->options().world.clockStartMicros += micros;
  } else if (n == "frames" || n == "wait") {
    frames(framesOf(*c.duration));
  } else if (n == "press") {
    app_->world().input().pushTouch(true);
  } else if (n == "release") {
    app_->world().input().pushTouch(false);
  } else if (n == "tap") {
    // Press and release are queued together and no frame runs here, so the script needs a later
    // command that runs frames, unlike `click`, which runs its own.
    app_->world().input().pushTouch(true);
    app_->world().input().pushTouch(false);
  } else if (n == "hold") {
    app_->world().input().pushTouch(true);
    // At least one frame must pass between press and release: `hold 10ms` rounds to 0 frames and
    // is raised to 1.
    frames(std::max<int64_t>(1, framesOf(*c.duration)));
    app_->world().input().pushTouch(false);
  } else if (n == "back") {
    app_->world().input().pushBack();
  } else if (n == "click") {
    World& w = app_->world();
    Object* o = w.find(c.path);
    Button* b = o ? o->get<Button>() : nullptr;
    if (!b) {
      fail(c, o ? c.path + " has no button" : "no object at " + c.path);
      return false;
    }
    if (!o->activeInHierarchy()) {
      fail(c, c.path + " is not active");
      return false;
    }
    // The click goes in as a touch at the object's centre instead of calling the button. The
    // pointer has to stay there while the two frames run, and the script's own position is put
    // back only afterwards.
    const Vec2 at = centreOf(*o);
    const float keepX = w.input().x, keepY = w.input().y;
    w.input().x = at.x;
    w.input().y = at.y;
    w.input().pushTouch(true);
    w.input().pushTouch(false);
    frames(2);
    w.input().x = keepX;
    w.input().y = keepY;
  } else if (n == "call") {
    World& w = app_->world();
    Object* o = w.find(c.path);
    Component* comp = o ? componentOn(*o, c.component) : nullptr;
    if (!comp) {
      fail(c, o ? c.path + " has no " + c.component : "no object at " + c.path);
      return false;
    }
    // Without a TEXT argument the operation receives an empty text. A false result is reported as
    // an unknown operation.
    if (!comp->callOp(c.field, c.args.size() > 3 ? c.value : std::string())) {
      fail(c, c.component + " has no operation " + c.field);
      return false;
    }
  } else if (n == "set") {
    std::string err;
    if (c.isStatic) {
      if (!Statics::get().write(c.component, c.field, valueOf(c.value), &err)) {
        fail(c, "set static " + c.component + "." + c.field + ": " + err);
        return false;
      }
    } else {
      World& w = app_->world();
      Object* o = w.find(c.path);
      Component* comp = o ? componentOn(*o, c.component) : nullptr;
      const FieldInfo* f = comp ? comp->classInfo().findField(c.field) : nullptr;
      if (!f) {
        fail(c, !o      ? "no object at " + c.path
                : !comp ? c.path + " has no " + c.component
                        : c.component + " has no field " + c.field);
        return false;
      }
      Json v = valueOf(c.value);
      // Text and clip fields take the value as written, so 007 stays "007" instead of becoming the
      // number 7, and true stays a word.
      if (f->kind == FieldKind::String || f->kind == FieldKind::Clip) v = c.value;
      bool ok = false;
      // A reference is given as the path of an object, or as null to clear it; a path that finds
      // nothing fails the command.
      if (f->kind == FieldKind::ObjectRef) {
        f->setObject(*comp, v.is_null() ? nullptr : w.find(c.value));
        ok = v.is_null() || w.find(c.value);
        err = "no object at " + c.value;
      } else if (f->setValue) {
        ok = f->setValue(*comp, v, &err);
      } else {
        err = "this field cannot be set from a script";
      }
      if (!ok) {
        fail(c, "set " + c.component + "." + c.field + ": " + err);
        return false;
      }
    }
  } else if (n == "load") {
    Prefabs::LoadUI(c.path);
  } else if (n == "destroy") {
    World& w = app_->world();
    Object* o = w.find(c.path);
    if (!o) {
      fail(c, "no object at " + c.path);
      return false;
    }
    w.destroy(o);
  } else if (n == "message") {
    // The last argument tells whether a TEXT was given, so an empty text can be told apart from
    // none.
    app_->world().postHostMessage(c.path, c.field, c.value, c.args.size() > 2);
  } else if (n == "restart") {
    app_->restart();
  } else if (n == "crash") {
    app_->crash();
  } else if (n == "until") {
    const int64_t limit = framesOf(*c.duration);
    std::string detail;
    int64_t ran = 0;
    // The condition is tested before the first frame, so one that already holds costs no frames.
    // With a limit of 90 it is tested after each frame and the command fails once 90 have run
    // without success. A stop request ends the loop without a failure.
    while (!stopped_ && !holds(*c.condition, &detail)) {
      if (ran >= limit) {
        fail(c, "until timed out after " + std::to_string(ran) + " frames: " + detail);
        return false;
      }
      frames(1);
      ++ran;
    }
  } else if (n == "expect") {
    std::string detail;
    const bool ok = holds(*c.condition, &detail);
    if (!ok) {
      fail(c, detail);
      return false;
    }
    // Successes are traced too, with the same fields as a failure but `ok` true.
    write({{"ev", "expect"}, {"line", c.line}, {"ok", true}, {"detail", detail}});
  } else if (n == "dump") {
    Json ev{{"ev", "dump"}};
    if (c.isStatic) {
      ev["path"] = "static";
      for (const auto& [cls, field] : c.fields)
        ev[cls + "." + field] = Statics::get().read(cls, field);
    } else {
      Object* o = app_->world().find(c.path);
      if (!o) {
        fail(c, "no object at " + c.path);
        return false;
      }
      // Without a field list the full state is copied in beside the event name; otherwise only the
      // path and the named fields are written.
      if (c.fields.empty()) {
        const Json state = dumpObject(*o);
        for (const auto& [k, v] : state.items()) ev[k] = v;
      } else {
        ev["path"] = o->path();
        for (const auto& [cls, field] : c.fields) {
          // A component or field that is not there is written as null and does not fail the
          // command, unlike in `set`.
          Component* comp = componentOn(*o, cls);
          const FieldInfo* f = comp ? comp->classInfo().findField(field) : nullptr;
          ev[cls + "." + field] = f ? f->get(*comp) : Json(nullptr);
        }
      }
    }
    write(std::move(ev));
  } else if (n == "screenshot") {
    // The picture the window shows now: the frame last run, as it was drawn.
    drawFrame();
    std::string err;
    // A script names where its pictures go; their folder is made for them, as a folder of
    // screenshots is the usual thing to ask for.
    const std::filesystem::path folder = std::filesystem::path(c.text).parent_path();
    std::error_code ec;
    // A bare file name has no parent folder, so there is nothing to make. A folder that already
    // exists is not an error.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) {
      fail(c, "screenshot " + c.text + ": cannot make its folder: " + ec.message());
      return false;
    }
    if (!shots_->savePng(c.text, &err)) {
      fail(c, "screenshot " + c.text + ": " + err);
      return false;
    }
  }
  return true;
}

// Sets the defaults first, so that setup commands in the script override them, then runs commands
// until the source ends, a stop is asked for or a step fails.
int Runner::run(const std::function<bool(Command*)>& next) {
  setup_.promoServer = options_.promoServer;
  // The game starts from a fixed date instead of the machine's clock, so a script without a
  // `clock` command begins at the same time on each run.
  setup_.world.clockStartMicros = LocalClock::fromCivil(2026, 1, 1, 12, 0, 0);
  setup_.world.resourceDir =
      options_.resourceDir.empty() ? defaultResourceDir() : options_.resourceDir;
  setup_.world.artDir = setup_.world.resourceDir / "art";
  setup_.world.dataDir = options_.dataDir;
  setup_.world.deterministic = true;
  // The size counts only when both sides are positive; a width alone leaves both defaults in
  // place.
  if (options_.displayWidth > 0 && options_.displayHeight > 0) {
    setup_.world.displayWidth = options_.displayWidth;
    setup_.world.displayHeight = options_.displayHeight;
  }
  Command c;
  while (next(&c)) {
    if (stopped_ || !step(c)) break;
  }
  // After a failure the failing check stays the trace's last event.
  if (app_ && failed_ && app_->booted()) app_->world().setTraceSink(nullptr);
  // A script of setup commands only never makes an app, so there may be nothing to close.
  if (app_) app_->close();
  return failed_ ? 1 : 0;
}

}  // namespace

namespace {

// Provides what a run needs around the runner: a data folder, the trace writer and the final
// status. The options are copied because the data folder may be filled in here.
int runCommands(const std::function<bool(Command*)>& next, const ScriptOptions& options,
                bool takesScreenshots) {
  ScriptOptions opts = options;
  std::filesystem::path temp;
  if (opts.dataDir.empty()) {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/lookback-script-XXXXXX";
    if (const char* made = mkdtemp(pattern)) {
      temp = made;
      opts.dataDir = temp;
    }
  }
  TraceWriter trace(opts.trace);
  int status;
  {
    // The inner scope destroys the runner, and the app it owns, before the temporary data folder
    // is removed below.
    Runner runner(opts, &trace, takesScreenshots);
    status = runner.run(next);
  }
  // Only a folder made here is deleted; one the caller named stays. Failing to delete it does not
  // change the status.
  if (!temp.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
  }
  if (opts.trace) {
    opts.trace->flush();
    // Buffered output may fail only when flushed, so the stream is tested after that. A broken
    // trace gives 2 whatever the script's own result was.
    if (!*opts.trace) {
      if (opts.errors) *opts.errors << "the trace could not be written\n";
      return 2;
    }
  }
  return status;
}

}  // namespace

// Runs commands that are already parsed. The whole list is at hand, so the search for screenshots
// goes by command name and is exact. Each command is copied out, leaving the script unchanged.
int runScript(const script::Script& s, const ScriptOptions& options) {
  std::size_t at = 0;
  const bool shots = std::any_of(s.commands.begin(), s.commands.end(),
                                 [](const Command& c) { return c.name == "screenshot"; });
  return runCommands(
      [&](Command* c) {
        if (at == s.commands.size()) return false;
        *c = s.commands[at++];
        return true;
      },
      options, shots);
}

// Returns the file's bytes unchanged, or nothing with the reason in `why`. An empty file gives an
// empty text, which is not an error.
std::optional<std::string> readScriptText(const std::filesystem::path& file, std::string* why) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec) {
    *why = ec.message();
    return std::nullopt;
  }
  // Opening a folder as a stream can succeed and fail only on reading, so folders are caught first
  // with a clear reason.
  if (std::filesystem::is_directory(status)) {
    *why = "it is a folder";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  // Read whole into one string, but never past the limit: a device or a pipe may not end.
  std::string text;
  char buffer[1 << 16];
  // The last read is usually short: it fails, yet gcount() still tells how many bytes came. A file
  // of 70000 bytes arrives as 65536, then 4464 from a failed read, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Tested after each piece, so the text passes the limit by at most one buffer before it is
    // refused.
    if (text.size() > script::kMaxScriptBytes) {
      *why = "it is longer than the " + std::to_string(script::kMaxScriptBytes >> 20) +
             " MiB a script may hold";
      return std::nullopt;
    }
  }
  // Reaching the end sets the fail and end flags but not the bad flag, so this catches only real
  // read errors.
  if (in.bad()) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  return text;
}

// Reads and checks a script without running it. It returns the text, not the commands, so that
// they can be read again one by one. Errors name the file, and for a bad line its number too.
std::optional<std::string> loadScript(const std::filesystem::path& file, std::ostream* errors) {
  std::string why;
  auto text = readScriptText(file, &why);
  if (!text) {
    if (errors) *errors << file.string() << ": cannot be read (" << why << ")\n";
    return std::nullopt;
  }
  if (const auto e = script::check(*text)) {
    if (errors) *errors << file.string() << ":" << e->line << ": " << e->message << "\n";
    return std::nullopt;
  }
  return text;
}

// The reader only views the text, which must stay alive until this returns.
int runScriptText(std::string_view text, const ScriptOptions& options) {
  script::Reader reader(text);
  // A word in a comment may say "screenshot" too: then frames are only kept needlessly.
  const bool shots = text.find("screenshot") != std::string::npos;
  return runCommands([&](Command* c) { return reader.next(c); }, options, shots);
}

int runScriptFile(const std::filesystem::path& file, const ScriptOptions& options) {
  // Every line is checked before the first frame runs; then the commands are read again one at
  // a time as they run.
  const auto text = loadScript(file, options.errors);
  // 2 tells a script that never started from one whose command failed, which gives 1.
  if (!text) return 2;
  return runScriptText(*text, options);
}

}  // namespace lb
