/*
 * Plays keyframed clips on a tree of objects, steered by a state machine read from JSON.
 * AnimLibrary turns clip and controller files into checked data that is cached by name and shared,
 * while an Animator keeps what is its own: the current state, the time spent in it and the
 * parameter values. A call to advance takes at most one transition, moves the time on, writes the
 * clip's tracks into the objects and then delivers the events that were passed. It does nothing
 * until onEnable or play has loaded the controller and entered a state. Writing a track can
 * restart the same Animator midway, which entries_ reveals.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/world.h"
#include "engine/ui/ui.h"

namespace lb {

// Parameters are stored and compared by this number, so the loader and whoever sets a parameter
// must hash exactly the same text. Upper and lower case give different ids.
int32_t animatorHash(std::string_view name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char c : name) {
    // The cast matters for bytes above 127: where char is signed, such a byte would be
    // sign-extended and flip the upper bits of the hash too.
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return static_cast<int32_t>(h);
}

// Gives the first state of that name, or -1. The controller loader relies on the -1 twice: to
// refuse a second state of the same name and to report transitions that name no state.
int AnimController::stateIndex(std::string_view name) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return static_cast<int>(i);
  return -1;
}

namespace {

// A float's bits, for telling apart values that compare equal (the web build's library has no
// std::bit_cast).
uint32_t bitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Both a file that cannot be opened and text that does not parse come back as false with a message
// in `error`; the parser's exception does not leave this function. `out` is assigned only when the
// whole text parsed.
bool readJson(const std::filesystem::path& file, Json* out, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = file.string() + ": cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    *out = Json::parse(ss.str());
  } catch (const nlohmann::json::exception& e) {
    *error = file.string() + ": not valid JSON (" + e.what() + ")";
    return false;
  }
  return true;
}

// The name becomes part of a file path below the library's folder, so an empty one, one with a
// slash and one with two dots in a row are refused. That also rules out a name like "walk..fast".
bool safeName(const std::string& n) {
  return !n.empty() && n.find('/') == std::string::npos && n.find("..") == std::string::npos;
}

// How many floats one key of the property takes. 0 stands both for the properties without numbers
// (active, picture) and for unknown names, so the caller has to tell those two apart itself.
int numericWidth(const std::string& property) {
  if (property == "pos" || property == "scale") return 3;
  if (property == "color") return 4;
  if (property == "rot" || property == "alpha" || property == "fill") return 1;
  return 0;
}

// Anything not listed comes out as Picture, so the property name must have been checked before
// this is called, as the clip loader does.
AnimTrack::Prop propOf(const std::string& property) {
  using P = AnimTrack::Prop;
  if (property == "pos") return P::Pos;
  if (property == "rot") return P::Rot;
  if (property == "scale") return P::Scale;
  if (property == "color") return P::Color;
  if (property == "alpha") return P::Alpha;
  if (property == "fill") return P::Fill;
  if (property == "active") return P::Active;
  return P::Picture;
}

// Whether every frame of the track gives its first key's value. Numbers are interpolated as
// a + (b - a) * f: with b equal to a that is a again, provided a is finite and not -0 (which
// comes out as +0), and f is finite, which it is with finite key times of moderate size and a
// finite clip length (the time into the clip is then finite or not a number).
bool holdsOneValue(const AnimTrack& track, float length) {
  if (!track.switches.empty())
    return std::all_of(track.switches.begin(), track.switches.end(),
                       [&](uint8_t v) { return v == track.switches[0]; });
  if (!track.pictures.empty())
    return std::all_of(track.pictures.begin(), track.pictures.end(),
                       [&](const std::string& v) { return v == track.pictures[0]; });
  // With an endless length, or with no numbers to compare, the track is left to the ordinary key
  // search, which costs more but needs none of these conditions.
  if (!std::isfinite(length) || track.width == 0) return false;
  // Written as a negated comparison so that a time that is not a number fails as well. Two times
  // within this bound differ by at most 2e30, which a float still holds, so the span between keys
  // stays finite.
  for (const float t : track.times)
    if (!(std::fabs(t) <= 1e30f)) return false;
  for (std::size_t i = 0; i < track.flat.size(); ++i) {
    const float v = track.flat[i];
    // Each number is compared with the same component of the first key: for a pos track (width 3),
    // flat[4] is the y of the second key and is held against flat[1], the y of the first.
    const float first = track.flat[i % track.width];
    if (!std::isfinite(v) || (v == 0 && std::signbit(v)) || bitsOf(v) != bitsOf(first))
      return false;
  }
  return true;
}

}  // namespace

float loopTime(float time, float length, uint32_t* passes) {
  // time - n * length in double is exact for a whole n below 2^29 (n * length has at most
  // 29 + 24 significant bits), and when it lies in [0, length) so is the difference: time and
  // n * length are then both whole multiples of length's last bit, and the difference is fewer
  // than 2^24 of them. That exact remainder is what fmod gives. A time that is not a number,
  // or negative, or a guess that is off, is left to fmod itself.
  constexpr uint32_t kMaxPasses = 1u << 28;
  const double x = time;
  const double l = length;
  // The cap keeps n within the range for which the product below is exact, even if the stored
  // guess is large.
  const uint32_t guess = std::min(*passes, kMaxPasses);
  for (uint32_t n = guess; n <= guess + 1; ++n) {
    const double r = x - static_cast<double>(n) * l;
    if (r >= 0 && r < l) {
      *passes = n;
      return static_cast<float>(r);
    }
  }
  // Reached after a jump of more than one pass, a step backwards or a time that is not a number.
  // The quotient only makes a new guess, and a wrong one costs speed, not correctness. For a
  // negative time the guess is 0 and fmod keeps the sign: -0.25 with length 1 stays -0.25.
  const double whole = std::floor(x / l);
  *passes = whole >= 0 && whole < kMaxPasses ? static_cast<uint32_t>(whole) : 0;
  return std::fmod(time, length);
}

// Loads a clip once and hands out the same shared, read-only object afterwards. `error` must point
// to a string; it is written only on failure. A failed load is not remembered, so the next call
// reads the file again.
std::shared_ptr<const AnimClip> AnimLibrary::clip(const std::string& name, std::string* error) {
  if (auto it = clips_.find(name); it != clips_.end()) return it->second;
  if (!safeName(name)) {
    *error = "bad clip name '" + name + "'";
    return nullptr;
  }
  const auto file = dir_ / (name + ".clip.json");
  Json j;
  if (!readJson(file, &j, error)) return nullptr;
  // Returns a null pointer so that each check can report the place and the reason and leave in one
  // statement. The half-built clip is dropped with it, since the cache is filled only at the very
  // end.
  auto fail = [&](const std::string& where, const std::string& why) {
    *error = file.string() + ": " + where + ": " + why;
    return nullptr;
  };
  if (!j.is_object()) return fail("top level", "a clip is an object");
  auto c = std::make_shared<AnimClip>();
  c->name = name;
  // The length has to be read before the tracks, because the check for tracks that hold one value
  // depends on it. It must be above zero since times are divided by it.
  if (j.contains("length")) {
    if (!j["length"].is_number() || j["length"].get<float>() <= 0)
      return fail("length", "must be a positive number");
    c->length = j["length"].get<float>();
  }
  if (j.contains("loop")) {
    if (!j["loop"].is_boolean()) return fail("loop", "must be true or false");
    c->loop = j["loop"].get<bool>();
  }
  if (j.contains("tracks")) {
    if (!j["tracks"].is_array()) return fail("tracks", "must be a list");
    for (std::size_t i = 0; i < j["tracks"].size(); ++i) {
      const Json& t = j["tracks"][i];
      const std::string where = "tracks[" + std::to_string(i) + "]";
      if (!t.is_object() || !t.contains("property") || !t["property"].is_string() ||
          !t.contains("keys") || !t["keys"].is_array() || t["keys"].empty())
        return fail(where, "a track has a \"property\" and a non-empty list of \"keys\"");
      AnimTrack track;
      track.property = t["property"].get<std::string>();
      if (t.contains("path")) {
        if (!t["path"].is_string()) return fail(where + ".path", "must be a text");
        track.path = t["path"].get<std::string>();
      }
      // A width above 0 sends the keys into `flat`; 0 sends them into `switches` or `pictures`.
      // Exactly one of the three lists is filled for a track, with one entry per key, or `width`
      // entries per key in `flat`.
      const int width = numericWidth(track.property);
      if (width == 0 && track.property != "active" && track.property != "picture")
        return fail(where + ".property",
                    "unknown property '" + track.property +
                        "' (pos, rot, scale, color, alpha, fill, active, picture)");
      track.prop = propOf(track.property);
      track.width = static_cast<std::size_t>(width);
      float last = -1;
      for (std::size_t k = 0; k < t["keys"].size(); ++k) {
        const Json& key = t["keys"][k];
        const std::string kw = where + ".keys[" + std::to_string(k) + "]";
        if (!key.is_array() || key.size() != 2 || !key[0].is_number())
          return fail(kw, "a key is [time, value]");
        const float time = key[0].get<float>();
        // Equal times are allowed and make a jump: with keys at 0, 1 and 1 the value runs towards
        // the second key and shows the third from time 1 on. The search for a key depends on this
        // order.
        if (time < last) return fail(kw, "keys must be in time order");
        last = time;
        track.times.push_back(time);
        if (width > 0) {
          std::vector<float> v;
          if (width == 1) {
            if (!key[1].is_number()) return fail(kw, "expected a number");
            v.push_back(key[1].get<float>());
          } else {
            // Two to four numbers are accepted whatever the property needs. Missing ones are
            // filled in below and surplus ones cut off: pos [10, 20] becomes 10, 20, 0; scale [2,
            // 2] becomes 2, 2, 1; color [1, 0, 0] gets alpha 1; and a fourth number on a pos key
            // is dropped.
            if (!key[1].is_array() || key[1].size() < 2 || key[1].size() > 4)
              return fail(kw, "expected a list of numbers");
            for (const auto& e : key[1]) {
              if (!e.is_number()) return fail(kw, "expected a list of numbers");
              v.push_back(e.get<float>());
            }
            while (static_cast<int>(v.size()) < width)
              v.push_back(track.property == "color" ? 1.0f
                                                    : (track.property == "scale" ? 1.0f : 0.0f));
          }
          // Keys lie end to end with no gaps, so key k starts at k * width: the third key of a pos
          // track begins at index 6. The sampling code counts on exactly `width` numbers for each
          // key.
          track.flat.insert(track.flat.end(), v.begin(), v.begin() + width);
        } else {
          if (track.property == "active" && !key[1].is_boolean())
            return fail(kw, "expected true or false");
          if (track.property == "picture" && !key[1].is_string())
            return fail(kw, "expected a picture name");
          if (track.property == "active")
            track.switches.push_back(key[1].get<bool>() ? 1 : 0);
          else
            track.pictures.push_back(key[1].get<std::string>());
        }
      }
      // Decided once here so that playing can skip the key search for tracks that do not change.
      // It needs all keys of the track, so it comes after the key loop and before the track is
      // moved away.
      track.constant = holdsOneValue(track, c->length);
      c->tracks.push_back(std::move(track));
    }
  }
  if (j.contains("events")) {
    if (!j["events"].is_array()) return fail("events", "must be a list");
    for (std::size_t i = 0; i < j["events"].size(); ++i) {
      const Json& e = j["events"][i];
      const std::string where = "events[" + std::to_string(i) + "]";
      if (!e.is_object() || !e.contains("time") || !e["time"].is_number() || !e.contains("op") ||
          !e["op"].is_string())
        return fail(where, "an event has a \"time\" and an \"op\"");
      AnimEvent ev{e["time"].get<float>(), e["op"].get<std::string>(), "", ""};
      if (e.contains("arg")) {
        if (!e["arg"].is_string()) return fail(where + ".arg", "must be a text");
        ev.arg = e["arg"].get<std::string>();
      }
      if (e.contains("receiver")) {
        if (!e["receiver"].is_string()) return fail(where + ".receiver", "must be a class name");
        ev.receiver = e["receiver"].get<std::string>();
        // A named receiver is checked while loading, so its class must be registered before the
        // clip is read. Without a receiver nothing can be checked here, and a wrong operation name
        // shows up only when the event is delivered.
        const ClassInfo* cls = ClassRegistry::get().find(ev.receiver);
        if (!cls) return fail(where + ".receiver", "unknown class '" + ev.receiver + "'");
        if (!cls->findOp(ev.op))
          return fail(where + ".op",
                      "class '" + ev.receiver + "' has no operation '" + ev.op + "'");
      }
      c->events.push_back(ev);
    }
  }
  // Stored only once everything has passed, so the cache holds no partly read clip.
  clips_[name] = c;
  return c;
}

// Works like clip() above: cached by name, null with a message on failure. The parts are read in
// the order parameters, states, default, transitions, because transitions refer to the states by
// index and to the parameters by slot.
std::shared_ptr<const AnimController> AnimLibrary::controller(const std::string& name,
                                                              std::string* error) {
  if (auto it = controllers_.find(name); it != controllers_.end()) return it->second;
  if (!safeName(name)) {
    *error = "bad controller name '" + name + "'";
    return nullptr;
  }
  const auto file = dir_ / (name + ".controller.json");
  Json j;
  if (!readJson(file, &j, error)) return nullptr;
  auto fail = [&](const std::string& where, const std::string& why) {
    *error = file.string() + ": " + where + ": " + why;
    return nullptr;
  };
  if (!j.is_object() || !j.contains("states") || !j["states"].is_array() || j["states"].empty())
    return fail("top level", "a controller is an object with a non-empty list of \"states\"");
  auto c = std::make_shared<AnimController>();
  c->name = name;
  if (j.contains("parameters")) {
    if (!j["parameters"].is_array()) return fail("parameters", "must be a list");
    for (std::size_t i = 0; i < j["parameters"].size(); ++i) {
      const Json& p = j["parameters"][i];
      const std::string where = "parameters[" + std::to_string(i) + "]";
      if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("type") ||
          !p["type"].is_string())
        return fail(where, "a parameter has a \"name\" and a \"type\"");
      AnimParam param;
      param.name = p["name"].get<std::string>();
      param.id = animatorHash(param.name);
      const std::string type = p["type"].get<std::string>();
      if (type == "bool")
        param.type = AnimParam::Type::Bool;
      else if (type == "trigger")
        param.type = AnimParam::Type::Trigger;
      else if (type == "int")
        param.type = AnimParam::Type::Int;
      else if (type == "float")
        param.type = AnimParam::Type::Float;
      else
        return fail(where + ".type", "must be bool, trigger, int or float");
      if (p.contains("default")) {
        // Parameters of all four types are kept as one float, with true as 1 and false as 0. The
        // default's kind is not compared with the declared type, so a bool parameter may be given
        // the number 1.
        const Json& d = p["default"];
        if (d.is_boolean())
          param.defaultValue = d.get<bool>() ? 1.0f : 0.0f;
        else if (d.is_number())
          param.defaultValue = d.get<float>();
        else
          return fail(where + ".default", "must be a number or true/false");
      }
      c->params.push_back(param);
    }
  }
  for (std::size_t i = 0; i < j["states"].size(); ++i) {
    const Json& s = j["states"][i];
    const std::string where = "states[" + std::to_string(i) + "]";
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string())
      return fail(where, "a state has a \"name\"");
    AnimState st;
    st.name = s["name"].get<std::string>();
    if (c->stateIndex(st.name) >= 0) return fail(where, "a second state named '" + st.name + "'");
    if (s.contains("clip")) {
      if (!s["clip"].is_string()) return fail(where + ".clip", "must be a clip name");
      std::string err;
      // The clip is loaded along with the controller, so a broken clip makes the whole controller
      // fail, with the clip's own message nested in the controller's. A state without a clip is
      // valid: it only lets time pass.
      st.clip = clip(s["clip"].get<std::string>(), &err);
      if (!st.clip) return fail(where + ".clip", err);
    }
    if (s.contains("speed")) {
      if (!s["speed"].is_number()) return fail(where + ".speed", "must be a number");
      st.speed = s["speed"].get<float>();
    }
    c->states.push_back(std::move(st));
  }
  if (j.contains("default")) {
    if (!j["default"].is_string() || c->stateIndex(j["default"].get<std::string>()) < 0)
      return fail("default", "must name one of the states");
    c->defaultState = c->stateIndex(j["default"].get<std::string>());
  }
  // The pointer returned leads into the parameter list, which is complete by now; adding
  // parameters after this point could leave it dangling.
  auto paramOf = [&](const std::string& n) -> const AnimParam* {
    for (const auto& p : c->params)
      if (p.name == n) return &p;
    return nullptr;
  };
  // An animator sets the parameters up in this order, a second one of the same id going to the
  // place of the first.
  std::vector<int32_t> slots;
  // With parameters walk, hit, walk the slots are walk = 0 and hit = 1. Conditions store these
  // positions so that a value can usually be fetched without a search.
  for (const auto& p : c->params)
    if (std::find(slots.begin(), slots.end(), p.id) == slots.end()) slots.push_back(p.id);
  if (j.contains("transitions")) {
    if (!j["transitions"].is_array()) return fail("transitions", "must be a list");
    for (std::size_t i = 0; i < j["transitions"].size(); ++i) {
      const Json& t = j["transitions"][i];
      const std::string where = "transitions[" + std::to_string(i) + "]";
      if (!t.is_object() || !t.contains("from") || !t["from"].is_string() || !t.contains("to") ||
          !t["to"].is_string())
        return fail(where, "a transition has \"from\" and \"to\" states");
      AnimTransition tr;
      const std::string from = t["from"].get<std::string>();
      // The word "any" is taken for itself and stored as -1, so a state that has this name cannot
      // be given as the start of a transition.
      tr.from = from == "any" ? -1 : c->stateIndex(from);
      if (from != "any" && tr.from < 0) return fail(where + ".from", "no state '" + from + "'");
      tr.to = c->stateIndex(t["to"].get<std::string>());
      if (tr.to < 0) return fail(where + ".to", "no state '" + t["to"].get<std::string>() + "'");
      if (t.contains("exitTime")) {
        if (!t["exitTime"].is_number()) return fail(where + ".exitTime", "must be a number");
        tr.hasExitTime = true;
        tr.exitTime = t["exitTime"].get<float>();
      }
      if (t.contains("when")) {
        if (!t["when"].is_array()) return fail(where + ".when", "must be a list of conditions");
        for (std::size_t k = 0; k < t["when"].size(); ++k) {
          const Json& w = t["when"][k];
          const std::string cw = where + ".when[" + std::to_string(k) + "]";
          if (!w.is_array() || w.empty() || !w[0].is_string())
            return fail(cw, "a condition is [parameter, ...]");
          const std::string pname = w[0].get<std::string>();
          const AnimParam* p = paramOf(pname);
          if (!p) return fail(cw, "no parameter '" + pname + "'");
          AnimCondition cond;
          cond.param = animatorHash(pname);
          cond.slot = static_cast<std::size_t>(std::find(slots.begin(), slots.end(), cond.param) -
                                               slots.begin());
          cond.paramName = pname;
          // The form of a condition follows from the parameter's type: a trigger has just its
          // name, a bool adds the value it must have, and a number adds a comparison and a
          // threshold. Trigger and bool conditions both end up as a test against zero.
          if (p->type == AnimParam::Type::Trigger) {
            if (w.size() != 1) return fail(cw, "a trigger condition is [name]");
            cond.mode = AnimCondition::Mode::If;
          } else if (p->type == AnimParam::Type::Bool) {
            if (w.size() != 2 || !w[1].is_boolean())
              return fail(cw, "a bool condition is [name, true|false]");
            cond.mode = w[1].get<bool>() ? AnimCondition::Mode::If : AnimCondition::Mode::IfNot;
          } else {
            if (w.size() != 3 || !w[1].is_string() || !w[2].is_number())
              return fail(cw, "a number condition is [name, \"==\"|\"!=\"|\">\"|\"<\", value]");
            const std::string op = w[1].get<std::string>();
            if (op == "==")
              cond.mode = AnimCondition::Mode::Equals;
            else if (op == "!=")
              cond.mode = AnimCondition::Mode::NotEqual;
            else if (op == ">")
              cond.mode = AnimCondition::Mode::Greater;
            else if (op == "<")
              cond.mode = AnimCondition::Mode::Less;
            else
              return fail(cw, "unknown comparison '" + op + "'");
            cond.threshold = w[2].get<float>();
          }
          tr.conditions.push_back(cond);
        }
      }
      // A transition with neither would hold on every frame and leave its state at once.
      if (tr.conditions.empty() && !tr.hasExitTime)
        return fail(where, "a transition needs conditions or an exit time");
      c->transitions.push_back(std::move(tr));
    }
  }
  // Lists for each state which transitions to test, in order: those from any state first, then its
  // own. With states idle, walk, hit and transitions 0: idle to walk, 1: any to hit, 2: walk to
  // idle, idle gets {1, 0}, walk gets {1, 2} and hit gets nothing. A transition from any state to
  // the state itself is left out, or a condition that stays true would restart the state every
  // frame.
  c->looked.resize(c->states.size());
  for (std::size_t state = 0; state < c->states.size(); ++state) {
    const int here = static_cast<int>(state);
    for (std::size_t i = 0; i < c->transitions.size(); ++i)
      if (c->transitions[i].from < 0 && c->transitions[i].to != here) c->looked[state].push_back(i);
    for (std::size_t i = 0; i < c->transitions.size(); ++i)
      if (c->transitions[i].from == here) c->looked[state].push_back(i);
    // Marks the states where the mere passing of time can make a transition hold. In the other
    // states the outcome changes only when a parameter does, which advance uses to skip the tests.
    c->timed.push_back(std::any_of(c->looked[state].begin(), c->looked[state].end(),
                                   [&](std::size_t i) { return c->transitions[i].hasExitTime; }));
  }
  controllers_[name] = c;
  return c;
}

LB_REGISTER(Animator, Component) {
  b.field("controller", &Animator::controller).field("speed", &Animator::speed);
}

// The flag records that registration took place, so onDestroy unregisters only an animator that
// was registered, and only once.
void Animator::awake() {
  world().registerAnimator(this);
  registered_ = true;
  load();
}

void Animator::onDestroy() {
  if (registered_) world().unregisterAnimator(this);
  registered_ = false;
}

// Tries once. Later calls give the result of that first try, so a missing controller is reported a
// single time although onEnable and play both come through here.
bool Animator::load() {
  if (loaded_) return data_ != nullptr;
  loaded_ = true;
  std::string err;
  data_ = world().anims().controller(controller, &err);
  if (!data_) world().error(object().path() + ": animator: " + err);
  return data_ != nullptr;
}

void Animator::onEnable() {
  // Switched on again, the controller starts over from its default state.
  params_.clear();
  // Emptying the list is a change too. Without a new version number, advance could go on trusting
  // an earlier finding that no transition holds.
  ++paramsVersion_;
  if (!load()) return;
  // Setting the defaults in the controller's order puts each value into the slot its conditions
  // expect. This has to come before the state is entered and shown; apply(0) then writes the
  // clip's first picture at once instead of waiting for the next advance.
  for (const auto& p : data_->params) setParam(p.id, p.defaultValue);
  enter(data_->defaultState);
  apply(0);
}

void Animator::onDisable() {}

// Finds the value by id, or adds it. The version number grows only on a real change, because each
// new version makes advance test the transitions again. The comparison is negated so that a value
// that is not a number counts as a change.
void Animator::setParam(int32_t id, float value) {
  for (auto& p : params_)
    if (p.first == id) {
      // Many callers give the value it has every frame: that changes nothing.
      if (!(p.second == value)) ++paramsVersion_;
      p.second = value;
      return;
    }
  // An id the controller does not know is accepted as well. It goes to the end, so the slots set
  // up in onEnable keep their places.
  params_.push_back({id, value});
  ++paramsVersion_;
}

float Animator::param(int32_t id) const {
  for (const auto& p : params_)
    if (p.first == id) return p.second;
  return 0.0f;
}

namespace {
const std::string kNoState;  // the name of no state
}  // namespace

const std::string& Animator::stateName() const {
  // The result is a reference, so the case without a state needs a string that outlives the call.
  if (!data_ || state_ < 0) return kNoState;
  return data_->states[static_cast<std::size_t>(state_)].name;
}

// Time in the state measured in clip lengths, not wrapped: two and a half passes of a looping clip
// give 2.5. An exit time of 2 therefore waits for two whole passes. A state without a clip counts
// as one second long.
float Animator::normalizedTime() const {
  if (!data_ || state_ < 0) return 0;
  const auto& clip = data_->states[static_cast<std::size_t>(state_)].clip;
  const float length = clip ? clip->length : 1.0f;
  return stateTime_ / length;
}

// An unknown name is reported and leaves the current state running. Naming the state that is
// already playing starts it again. Nothing is drawn into the objects here; the new state shows
// with the next advance.
void Animator::play(std::string_view state, float normalized) {
  if (!load()) return;
  const int i = data_->stateIndex(state);
  if (i < 0) {
    world().error(object().path() + ": animator has no state '" + std::string(state) + "'");
    return;
  }
  enter(i);
  const auto& clip = data_->states[static_cast<std::size_t>(i)].clip;
  // Must follow enter, which sets the time to zero. A normalized 0.5 on a clip of 2 s starts at 1
  // s, and the events before that point are passed over.
  stateTime_ = normalized * (clip ? clip->length : 1.0f);
}

// The one place where the state changes. The bindings are dropped because they and their key
// positions belong to the old clip's tracks. The entry count grows even when the same state is
// entered again, which is how apply notices that it was restarted from within.
void Animator::enter(int state) {
  state_ = state;
  stateTime_ = 0;
  passes_ = 0;
  ++entries_;
  bound_.clear();
}

// All conditions must hold, and the exit time, if there is one, must have been reached as well.
// The time looked at is that of the previous frame, as advance adds dt only after the transitions.
bool Animator::conditionsHold(const AnimTransition& t) const {
  for (const auto& c : t.conditions) {
    // Where the controller put it, unless the values were set up otherwise.
    const float v = c.slot < params_.size() && params_[c.slot].first == c.param
                        ? params_[c.slot].second
                        : param(c.param);
    bool ok = false;
    switch (c.mode) {
      case AnimCondition::Mode::If:
        ok = v != 0;
        break;
      case AnimCondition::Mode::IfNot:
        ok = v == 0;
        break;
      case AnimCondition::Mode::Greater:
        ok = v > c.threshold;
        break;
      case AnimCondition::Mode::Less:
        ok = v < c.threshold;
        break;
      case AnimCondition::Mode::Equals:
        ok = v == c.threshold;
        break;
      case AnimCondition::Mode::NotEqual:
        ok = v != c.threshold;
        break;
    }
    if (!ok) return false;
  }
  if (t.hasExitTime && normalizedTime() < t.exitTime) return false;
  return true;
}

void Animator::advance(float dt) {
  if (!data_ || state_ < 0) return;
  // Transitions: from any state first, then from the current one; one per frame.
  const AnimTransition* taken = nullptr;
  // Skips the tests when an earlier look in this state, with the same parameter values, found
  // nothing and no exit time is involved: the answer would be the same.
  if (quietState_ != state_ || quietVersion_ != paramsVersion_) {
    const std::size_t here = static_cast<std::size_t>(state_);
    for (const std::size_t i : data_->looked[here]) {
      const AnimTransition& t = data_->transitions[i];
      if (conditionsHold(t)) {
        taken = &t;
        break;
      }
    }
    if (!taken && !data_->timed[here]) {
      quietState_ = state_;
      quietVersion_ = paramsVersion_;
    }
  }
  bool entered = false;
  if (taken) {
    // Taking a transition uses up the triggers it names, so that one firing causes one change of
    // state. Triggers it does not name stay set, and bool and number parameters keep their values.
    for (const auto& c : taken->conditions) {
      for (const auto& p : data_->params)
        if (p.type == AnimParam::Type::Trigger && p.id == c.param) setParam(c.param, 0);
    }
    enter(taken->to);
    entered = true;
  }
  const auto& st = data_->states[static_cast<std::size_t>(state_)];
  const float before = stateTime_;
  // The entry frame counts too: a state entered just now is first shown at dt, not at 0. The sum
  // is not cut at the clip's end, so a clip that does not loop holds its last picture while exit
  // times above 1 can still be reached.
  stateTime_ += dt * speed * st.speed;
  if (!st.clip) return;
  const AnimClip& clip = *st.clip;
  const float length = clip.length;
  const float t = clip.loop ? loopTime(stateTime_, length, &passes_) : std::min(stateTime_, length);
  apply(clip, t);
  // A track may have switched the animator's object off and on again, and so started it over:
  // the events are those of the clip it plays now.
  const auto& now = data_->states[static_cast<std::size_t>(state_)].clip;
  // A start of -1 means the state has only just begun, so that an event at time 0 fires as well;
  // otherwise the start is exclusive and such an event would be missed. The events get the
  // unwrapped time, from which they work out the passes themselves.
  if (now && !now->events.empty()) fireEvents(entered || before == 0 ? -1.0f : before, stateTime_);
}

void Animator::apply(float clipTime) {
  if (!data_ || state_ < 0) return;
  const auto& clip = data_->states[static_cast<std::size_t>(state_)].clip;
  if (clip) apply(*clip, clipTime);
}

namespace {

// The key at or before the time; keys are in time order, so the search may go on from last
// frame's key while the time has not gone back before it.
[[gnu::always_inline]] inline std::size_t keyAt(const AnimTrack& tr, std::size_t last,
                                                float clipTime) {
  // When a looping clip wraps round, the time falls before last frame's key and the search starts
  // again from key 0. That key is also the answer for a time before the first key, so the result
  // can lie after the time asked for.
  const float* times = tr.times.data();
  const std::size_t count = tr.times.size();
  std::size_t k = last < count && times[last] <= clipTime ? last : 0;
  while (k + 1 < count && times[k + 1] <= clipTime) ++k;
  return k;
}

// The `Width` numbers of the track at the time, from key `k` (the key at or before it).
template <std::size_t Width>
[[gnu::always_inline]] inline void sample(const AnimTrack& tr, std::size_t k, float clipTime,
                                          float* value) {
  const float* at = tr.flat.data() + k * Width;
  if (clipTime > tr.times[k] && k + 1 < tr.times.size()) {
    const float span = tr.times[k + 1] - tr.times[k];
    // The share of the way to the next key: with keys at 1 and 3, time 1.5 gives 0.25, so values
    // 10 and 20 come out as 12.5. Two keys at the same time would mean dividing by zero; the later
    // value is taken then.
    const float f = span > 0 ? (clipTime - tr.times[k]) / span : 1.0f;
    const float* next = at + Width;
    for (std::size_t c = 0; c < Width; ++c) value[c] = lerp(at[c], next[c], f);
  } else {
    // At or before the first key, at a key, or past the last.
    for (std::size_t c = 0; c < Width; ++c) value[c] = at[c];
  }
}

// The track's `Width` numbers at the time: a held track's one value, or the keys around the
// time (`key` is where the search starts and where it ends).
template <std::size_t Width>
[[gnu::always_inline]] inline void numbersAt(const AnimTrack& tr, std::size_t* key, float clipTime,
                                             float* value) {
  if (tr.constant) {
    std::copy_n(tr.flat.data(), Width, value);
    return;
  }
  *key = keyAt(tr, *key, clipTime);
  sample<Width>(tr, *key, clipTime, value);
}

// The key of a switch or picture track at the time: a held track's first.
[[gnu::always_inline]] inline std::size_t stepAt(const AnimTrack& tr, std::size_t* key,
                                                 float clipTime) {
  if (tr.constant) return 0;
  *key = keyAt(tr, *key, clipTime);
  return *key;
}

}  // namespace

// Writes every track's value at the given time into its object. Tracks are applied in list order,
// so of two that set the same thing the later one wins. A track whose path finds no object is
// skipped without a message.
void Animator::apply(const AnimClip& clip, float clipTime) {
  World& w = world();
  // The bound pointers are good only while the tree keeps the structure they were looked up in.
  // enter empties the list, so a new clip with tracks is bound here as well. Binding again also
  // resets the remembered key positions, which costs one search from the start.
  if (bound_.size() != clip.tracks.size() || boundVersion_ != w.structureVersion()) {
    bound_.clear();
    for (const auto& tr : clip.tracks) {
      Bound b;
      b.object = object().find(tr.path);
      if (b.object) {
        b.image = b.object->get<Image>();
        b.text = b.object->get<Text>();
      }
      bound_.push_back(b);
    }
    boundVersion_ = w.structureVersion();
  }
  // A track switching an object on may have built or added something: then the components
  // are looked for again, as the tree now has them. Nothing else here changes the tree.
  bool fresh = true;
  const AnimTrack* tracks = clip.tracks.data();
  const std::size_t count = clip.tracks.size();
  for (std::size_t i = 0; i < count; ++i) {
    Bound& b = bound_[i];
    Object* o = b.object;
    if (!o) continue;
    const AnimTrack& tr = tracks[i];
    float value[4];
    switch (tr.prop) {
      case AnimTrack::Prop::Active: {
        const bool on = tr.switches[stepAt(tr, &b.key, clipTime)] != 0;
        // Most frames it stands as the track has it already: nothing to switch.
        if (o->activeSelf() == on) break;
        // Switching an object can run onEnable of this very animator, which clears and rebuilds
        // bound_ and leaves `b` pointing at elements that are gone. So `b` must not be used after
        // setActive, and the count taken before it tells whether to stop.
        const uint64_t entries = entries_;
        o->setActive(on);
        // Switching this object (or one above it) on again started the animator over, and it
        // has shown its new state already: the rest of this clip is not for it any more.
        if (entries_ != entries) return;
        // If the structure changed, the cached Image and Text pointers are not used for the rest
        // of this call. The next call sees the differing version and binds everything anew.
        fresh = boundVersion_ == w.structureVersion();
        break;
      }
      case AnimTrack::Prop::Picture: {
        const std::string& name = tr.pictures[stepAt(tr, &b.key, clipTime)];
        Image* image = fresh ? b.image : o->get<Image>();
        // Most frames give the picture it already shows: no new text then.
        if (image && image->sprite != name) image->sprite = name;
        break;
      }
      case AnimTrack::Prop::Pos:
        numbersAt<3>(tr, &b.key, clipTime, value);
        o->setAnchoredPosition({value[0], value[1]});
        o->rect().anchoredPosition.z = value[2];
        break;
      case AnimTrack::Prop::Scale:
        numbersAt<3>(tr, &b.key, clipTime, value);
        o->rect().localScale = {value[0], value[1], value[2]};
        break;
      case AnimTrack::Prop::Rot:
        numbersAt<1>(tr, &b.key, clipTime, value);
        o->rect().rotation = value[0];
        break;
      case AnimTrack::Prop::Color:
      case AnimTrack::Prop::Alpha: {
        const bool alpha = tr.prop == AnimTrack::Prop::Alpha;
        if (alpha)
          numbersAt<1>(tr, &b.key, clipTime, value);
        else
          numbersAt<4>(tr, &b.key, clipTime, value);
        // An alpha track leaves red, green and blue alone, so it can be combined with a colour set
        // elsewhere. An object with both an Image and a Text gets the value on both.
        auto setColor = [&](Color& c) {
          if (alpha)
            c.a = value[0];
          else
            c = {value[0], value[1], value[2], value[3]};
        };
        Image* image = fresh ? b.image : o->get<Image>();
        Text* text = fresh ? b.text : o->get<Text>();
        if (image) setColor(image->color);
        if (text) setColor(text->color);
        break;
      }
      case AnimTrack::Prop::Fill: {
        numbersAt<1>(tr, &b.key, clipTime, value);
        Image* image = fresh ? b.image : o->get<Image>();
        if (image) image->fillAmount = value[0];
        break;
      }
    }
  }
}

// Delivers the events in the stretch after `from` up to and including `to`, so an event on the
// border between two frames fires once. Both are unwrapped state times. Events go out in list
// order, each with all its passes, so list order decides where one frame covers several.
void Animator::fireEvents(float from, float to) {
  const auto& clip = data_->states[static_cast<std::size_t>(state_)].clip;
  if (!clip || clip->events.empty()) return;
  const float length = clip->length;
  const int startState = state_;
  for (const auto& ev : clip->events) {
    // Every pass of the clip between the two times (looping clips pass many times).
    const int firstLoop =
        clip->loop ? static_cast<int>(std::floor(std::max(from, 0.0f) / length)) : 0;
    // With length 1, an event at 0.25 and a stretch from 0.9 to 2.3, the passes 0 to 2 are tried:
    // 0.25 is too early, while 1.25 and 2.25 lie inside, so the event is delivered twice.
    const int lastLoop = clip->loop ? static_cast<int>(std::floor(to / length)) : 0;
    for (int loop = firstLoop; loop <= lastLoop; ++loop) {
      const float at = ev.time + static_cast<float>(loop) * length;
      const bool crossed = from < 0 ? at <= to && at >= 0 : at > from && at <= to;
      if (!crossed) continue;
      if (!deliver(ev))
        world().error(object().path() + ": clip event '" + ev.op + "' has no receiver");
      // The operation just called may have changed the state or destroyed the object. The
      // remaining events belong to the clip that was left, so they are dropped.
      if (state_ != startState || object().destroyed()) return;
    }
  }
}

// Without a receiver only the animator's own object is asked. With one, the search climbs from
// that object through its parents and ends at the first on which a component of that class has the
// operation; all matching components there are called, and objects further up are not. False means
// that nobody took the event.
bool Animator::deliver(const AnimEvent& ev) {
  const ClassInfo* want = ev.receiver.empty() ? nullptr : ClassRegistry::get().find(ev.receiver);
  if (!ev.receiver.empty() && !want) return false;
  for (Object* o = &object(); o; o = want ? o->parent() : nullptr) {
    bool handled = false;
    for (const auto& c : o->components()) {
      if (want && !c->classInfo().isA(*want)) continue;
      if (c->classInfo().findOp(ev.op)) {
        c->callOp(ev.op, ev.arg);
        handled = true;
      }
    }
    if (handled) return true;
  }
  return false;
}

void registerAnimClasses() {
  Animator::staticClass();
}

}  // namespace lb
