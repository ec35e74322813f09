#include "engine/core/world.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scheduler.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/io/templates/templates.h"
#include "engine/media/audio/audio.h"
#include "engine/net/download.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"

namespace lb {

namespace {
World* g_current = nullptr;
}  // namespace

ResourceCache::ResourceCache(const std::filesystem::path& dir)
    : resourceDir(dir),
      templates(std::make_shared<Templates>(dir)),
      anims(std::make_shared<AnimLibrary>(dir / "anim")) {}

void ResourceCache::readAll() {
  std::string ignored;
  for (const char* kind : {"scene", "panel", "part"})
    for (const auto& name : templates->names(kind)) templates->get(name, &ignored);
  const std::string suffix = ".controller.json";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(resourceDir / "anim", ec)) {
    const std::string file = e.path().filename().string();
    if (file.size() > suffix.size() && file.ends_with(suffix))
      anims->controller(file.substr(0, file.size() - suffix.size()), &ignored);
  }
}

World::World(WorldSettings settings) : settings_(std::move(settings)), random_(settings_.seed) {
  previous_ = g_current;
  g_current = this;
  clock_.set(settings_.clockStartMicros);
  scheduler_ = std::make_unique<Scheduler>();
  tweens_ = std::make_unique<TweenSystem>();
  physics_ = std::make_unique<Physics>();
  if (settings_.cache && settings_.cache->resourceDir == settings_.resourceDir) {
    anims_ = settings_.cache->anims;
    templates_ = settings_.cache->templates;
  } else {
    anims_ = std::make_shared<AnimLibrary>(settings_.resourceDir / "anim");
    templates_ = std::make_shared<Templates>(settings_.resourceDir);
  }
  clips_ = std::make_unique<ClipStore>(settings_.resourceDir / "sounds");
  clips_->setErrorReporter([this](const std::string& e) { error(e); });
  textures_ = std::make_unique<TextureStore>(settings_.artDir);
  textures_->setErrorReporter([this](const std::string& e) { error(e); });
}

World::~World() {
  shutdown();
  if (g_current == this) g_current = previous_;
}

World& World::current() {
  return *g_current;
}
World* World::currentOrNull() {
  return g_current;
}

void World::shutdown() {
  // Children first, as at the end of a frame; the panels' destroy events are written.
  while (!roots_.empty()) {
    Object* o = roots_.back().get();
    o->destroyed_ = true;
    removeObject(o);
  }
  destroyQueue_.clear();
  pendingStart_.clear();
  parkedStart_.clear();
  wokenStart_.clear();
  animators_.clear();
  scheduler_->clear();
  tweens_->clear();
  physics_->clear();
}

void World::abandon() {
  traceSink_ = nullptr;
  scheduler_->clear();
  tweens_->clear();
  physics_->clear();
  animators_.clear();
  pendingStart_.clear();
  parkedStart_.clear();
  wokenStart_.clear();
  destroyQueue_.clear();
  // Components are deleted without their hooks: nothing of the game runs any more.
  std::function<void(Object&)> silence = [&](Object& o) {
    for (auto& c : o.components_) c->dead_ = true;
    for (auto& ch : o.children_) silence(*ch);
  };
  for (auto& r : roots_) silence(*r);
  roots_.clear();
  prefs_.reset();
}

Object* World::createObject(const std::string& name, Object* parent) {
  bumpStructure();
  auto made = std::make_unique<Object>(*this, name);
  Object* o = made.get();
  o->parent_ = parent;
  (parent ? parent->children_ : roots_).push_back(std::move(made));
  return o;
}

void World::destroy(Object* object) {
  if (!object || object->destroyed_) return;
  object->destroyed_ = true;
  noteActivity();
  destroyQueue_.push_back(object);
}

Object* World::find(std::string_view path) const {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const auto slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  for (const auto& r : roots_) {
    if (r->name() != first) continue;
    if (slash == std::string_view::npos) return r.get();
    if (Object* o = r->find(path.substr(slash + 1))) return o;
  }
  return nullptr;
}

Object* World::findByName(std::string_view name) const {
  Object* found = nullptr;
  std::function<bool(Object&)> walk = [&](Object& o) {
    if (o.name() == name) {
      found = &o;
      return true;
    }
    for (const auto& c : o.children())
      if (walk(*c)) return true;
    return false;
  };
  for (const auto& r : roots_)
    if (walk(*r)) break;
  return found;
}

void World::keepAcrossScenes(Object* object) {
  Object* root = object;
  while (root->parent()) root = root->parent();
  root->kept_ = true;
}

void World::visit(const std::function<void(Object&)>& fn) const {
  std::function<void(Object&)> walk = [&](Object& o) {
    fn(o);
    for (std::size_t i = 0; i < o.children().size(); ++i) walk(*o.children()[i]);
  };
  for (std::size_t i = 0; i < roots_.size(); ++i) walk(*roots_[i]);
}

Templates& World::templates() {
  return *templates_;
}

Object* World::instantiate(const std::string& templateName, Object* parent) {
  std::string err;
  auto t = templates_->get(templateName, &err);
  if (!t) {
    error(err);
    return nullptr;
  }
  return templates_->instantiate(*this, *t, parent);
}

void World::loadScene(const std::string& name) {
  if (frame_ == 0 && !inFrame_) {
    pendingScene_ = name;
    doSceneLoad();
    return;
  }
  pendingScene_ = name;
}

void World::doSceneLoad() {
  const std::string name = *pendingScene_;
  pendingScene_.reset();
  std::string err;
  auto t = templates_->get(name, &err);
  if (!t || t->kind != "scene") {
    error(t ? "scene '" + name + "': " + t->file.string() + " is not a scene" : err);
    return;
  }
  // Everything but what is kept across scene changes goes.
  for (std::size_t i = roots_.size(); i-- > 0;) {
    Object* o = roots_[i].get();
    if (o->kept_) continue;
    o->destroyed_ = true;
    removeObject(o);
  }
  if (prefs_) prefs_->commit();
  // A scene template's root stands for the scene: its children become the scene's roots.
  templates_->instantiate(*this, *t, nullptr);
  for (const auto& keep : t->keep)
    if (Object* o = find(keep)) keepAcrossScenes(o);
  sceneName_ = name;
  sceneIndex_ = t->sceneIndex;
  trace("scene", {{"name", name}, {"index", sceneIndex_}});
}

void World::noteCreated(Component* c) {
  c->createdFrame_ = frame_;
  c->serial_ = ++serial_;
  pendingStart_.push_back(c);
  pendingChanged_ = true;
}

void World::registerAnimator(Animator* a) {
  animators_.push_back(a);
}

void World::unregisterAnimator(Animator* a) {
  if (advancingAnimators_) {
    std::replace(animators_.begin(), animators_.end(), a, static_cast<Animator*>(nullptr));
    return;
  }
  std::erase(animators_, a);
}

void World::setTargetFrameRate(int fps) {
  targetFps_ = fps;
  trace("frame-rate", {{"fps", fps}});
}

void World::requestResolution(int width, int height, bool fullScreen) {
  (void)fullScreen;  // the game always asks for full screen; the window keeps its own frame
  renderW_ = width;
  renderH_ = height;
  trace("render-size", {{"w", width}, {"h", height}});
}

Vec2 World::canvasSize() const {
  int w = renderW_, h = renderH_;
  if (w <= 0 || h <= 0) {
    w = settings_.displayWidth;
    h = settings_.displayHeight;
  }
  if (w <= 0 || h <= 0) return {720, 1280};
  const float aspect = static_cast<float>(w) / static_cast<float>(h);
  if (aspect >= 720.0f / 1280.0f) return {1280.0f * aspect, 1280.0f};
  return {720.0f, 720.0f / aspect};
}

PrefStore& World::prefs() {
  if (!prefs_) {
    if (!settings_.dataDir.empty())
      prefs_ = PrefStore::open(settings_.dataDir / "prefs.sqlite",
                               [this](const std::string& w) { log(w); });
    if (!prefs_) prefs_ = PrefStore::inMemory();
    watchPrefs();
  }
  return *prefs_;
}

void World::setPrefStore(std::unique_ptr<PrefStore> store) {
  prefs_ = std::move(store);
  if (prefs_) watchPrefs();
}

void World::watchPrefs() {
  prefs_->setObserver([this](PrefStore::Op op, const std::string& key, const PrefStore::Value* v) {
    Json ev;
    ev["op"] = op == PrefStore::Op::Set ? "set" : op == PrefStore::Op::Delete ? "delete" : "clear";
    if (op != PrefStore::Op::Clear) ev["key"] = key;
    if (v) {
      if (const auto* i = std::get_if<int32_t>(v)) {
        ev["type"] = "int";
        ev["value"] = *i;
      } else if (const auto* f = std::get_if<float>(v)) {
        ev["type"] = "float";
        ev["value"] = *f;
      } else {
        ev["type"] = "string";
        ev["value"] = std::get<std::string>(*v);
      }
    }
    trace("pref", std::move(ev));
  });
}

Downloader& World::downloader() {
  if (!downloader_) {
    const auto root = settings_.dataDir.empty()
                          ? std::filesystem::path("/nonexistent-lookback-cache")
                          : settings_.dataDir / "ImageCache";
    downloader_ = std::make_unique<Downloader>(root);
  }
  return *downloader_;
}

TextureStore& World::textures() {
  return *textures_;
}
ClipStore& World::clips() {
  return *clips_;
}
Scheduler& World::scheduler() {
  return *scheduler_;
}
TweenSystem& World::tweens() {
  return *tweens_;
}
Physics& World::physics() {
  return *physics_;
}
AnimLibrary& World::anims() {
  return *anims_;
}

void World::log(const std::string& text) {
  logLines_.push_back(text);
  trace("log", {{"text", text}});
  if (logEcho_) logEcho_(text);
}

void World::error(const std::string& text) {
  logLines_.push_back(text);
  trace("error", {{"text", text}});
  if (logEcho_) logEcho_("error: " + text);
}

bool World::logContains(const std::string& text) const {
  return std::find(logLines_.begin(), logLines_.end(), text) != logLines_.end();
}

void World::trace(const std::string& ev, Json members) {
  if (!tracing(ev)) return;
  Json e;
  e["frame"] = frame_;
  e["ev"] = ev;
  for (auto& [k, v] : members.items()) e[k] = v;
  traceSink_->write(e);
}

void World::postHostMessage(std::string object, std::string op, std::string text, bool hasText) {
  std::lock_guard lock(messagesMutex_);
  messages_.push_back({std::move(object), std::move(op), std::move(text), hasText});
}

void World::deliverHostMessage(const std::string& object, const std::string& op,
                               const std::string& text, bool hasText) {
  trace("message", {{"object", object}, {"operation", op}, {"text", text}});
  Object* o = findByName(object);
  if (!o || o->destroyed()) {
    error("host message " + op + ": no object named '" + object + "'");
    return;
  }
  for (const auto& c : o->components()) {
    const OpInfo* info = c->classInfo().findOp(op);
    if (!info) continue;
    if (hasText && !info->takesText && !text.empty()) {
      // The operation takes nothing; the text is ignored.
    }
    info->call(*c, text);
    return;
  }
  error("host message to '" + object + "': no component has an operation '" + op + "'");
}

void World::deliverMessages() {
  std::unique_lock lock(messagesMutex_);
  if (messages_.empty()) return;  // most frames: nothing to hand over
  std::deque<HostMessage> batch;
  batch.swap(messages_);
  lock.unlock();
  for (const auto& m : batch) deliverHostMessage(m.object, m.op, m.text, m.hasText);
}

void World::deliverDownloads() {
  if (beforeDeliver_) beforeDeliver_();
  if (!downloader_) return;
  for (auto& r : downloader_->poll()) {
    Json ev{{"url", r.url}, {"status", r.status}, {"bytes", r.fetched}};
    if (!r.ok()) ev["error"] = r.error;
    trace("download", std::move(ev));
    scheduler_->downloadFinished(r);
  }
}

void World::runFrame() {
  runFrame(1.0 / 30.0);
}

void World::passRealTime(int64_t micros) {
  if (micros <= 0) return;
  clock_.advanceMicros(micros);
  passedMicros_ += micros;
}

void World::runFrame(double frameSeconds) {
  World* const outer = g_current;
  g_current = this;
  inFrame_ = true;
  // 1. time
  ++frame_;
  if (settings_.deterministic || !std::isfinite(frameSeconds) || frameSeconds < 0)
    frameSeconds = 1.0 / 30.0;
  const double game = std::min(frameSeconds, kMaxFrameSeconds);
  dt_ = static_cast<float>(game);
  time_ += game;
  clock_.advanceSeconds(frameSeconds);
  missed_ = frameSeconds - game + static_cast<double>(passedMicros_) / 1e6;
  passedMicros_ = 0;
  // 2. input
  input_.beginFrame();
  // 3. host messages and finished downloads
  deliverMessages();
  deliverDownloads();
  // 4. start
  startPending();
  // 5. buttons
  clickButtons();
  // 6. update
  updateAll();
  // 7. invocations and tasks
  scheduler_->runDue(time_);
  // 8. animation controllers
  advanceAnimators();
  // 9. tweens
  tweens_->advance(dt_);
  // 10. physics
  physics_->step(dt_);
  // 11. removal
  removeDestroyed();
  if (pendingScene_) doSceneLoad();
  if (prefs_) prefs_->tick(time_);
  inFrame_ = false;
  // 12. render
  if (afterFrame_) afterFrame_();
  g_current = outer;
}

void World::startPending() {
  // A component waits while it was made in this frame, or while it is disabled or its object is
  // not active. Unless a component was added or enabled since the last pass, every waiting
  // component still waits: most of them sit on objects that stay hidden.
  if (!pendingChanged_) return;
  pendingChanged_ = false;
  // In creation order; a component made in this frame waits for the next one.
  const auto bySerial = [](const Component* a, const Component* b) {
    return a->serial_ < b->serial_;
  };
  std::vector<Component*>& batch = startBatch_;
  std::vector<Component*>& keep = startKeep_;
  batch.clear();
  keep.clear();
  batch.swap(pendingStart_);
  if (!wokenStart_.empty()) {
    const std::size_t live = batch.size();
    batch.insert(batch.end(), wokenStart_.begin(), wokenStart_.end());
    wokenStart_.clear();
    std::sort(batch.begin() + static_cast<std::ptrdiff_t>(live), batch.end(), bySerial);
    std::inplace_merge(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(live),
                       batch.end(), bySerial);
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    Component* c = batch[i];
    if (c->dead_ || c->started_) continue;
    if (c->createdFrame_ >= frame_) {
      // One made in this frame can start in the next whatever else happens.
      pendingChanged_ = true;
      keep.push_back(c);
      continue;
    }
    if (!c->isActiveAndEnabled() || c->object().destroyed()) {
      park(c);
      continue;
    }
    c->started_ = true;
    ++startVersion_;
    c->start();
    if (!wokenStart_.empty()) {
      // Woken by that start: those made after it start in this pass, in their place, as if the
      // pass had gone on to them; the others wait for the next.
      const auto later =
          std::partition(wokenStart_.begin(), wokenStart_.end(),
                         [&](const Component* w) { return w->serial_ < c->serial_; });
      if (later != wokenStart_.end()) {
        batch.insert(batch.end(), later, wokenStart_.end());
        wokenStart_.erase(later, wokenStart_.end());
        std::sort(batch.begin() + static_cast<std::ptrdiff_t>(i + 1), batch.end(), bySerial);
      }
    }
  }
  // Components created while starting were appended to pendingStart_; keep their order after.
  keep.insert(keep.end(), pendingStart_.begin(), pendingStart_.end());
  pendingStart_.swap(keep);
  batch.clear();
}

void World::noteEnabled(Component* c) {
  pendingChanged_ = true;
  if (c->parked_) {
    unpark(c);
    wokenStart_.push_back(c);
  }
}

void World::park(Component* c) {
  c->parked_ = true;
  c->parkedSlot_ = parkedStart_.size();
  parkedStart_.push_back(c);
}

void World::unpark(Component* c) {
  Component* last = parkedStart_.back();
  parkedStart_[c->parkedSlot_] = last;
  last->parkedSlot_ = c->parkedSlot_;
  parkedStart_.pop_back();
  c->parked_ = false;
}

void World::clickButtons() {
  if (input_.touchWentDown()) pressedButton_ = buttonAt(*this, input_.x, input_.y);
  if (input_.touchWentUp()) {
    // Only compared, never used: the pressed button may have gone since.
    Button* under = buttonAt(*this, input_.x, input_.y);
    if (under && under == pressedButton_) under->click();
    pressedButton_ = nullptr;
  }
}

void World::updateAll() {
  const ListKey key{structureVersion_, activityVersion_, startVersion_};
  if (!(key == updateKey_)) {
    // Tree order: depth first, children in sibling order, components in their order on the
    // object; only started components update, and none starts during this step. Classes
    // without an update of their own are left out.
    updateList_.clear();
    walkStack_.clear();
    for (std::size_t i = roots_.size(); i-- > 0;) walkStack_.push_back(roots_[i].get());
    while (!walkStack_.empty()) {
      Object* o = walkStack_.back();
      walkStack_.pop_back();
      if (!o->activeSelf() || o->destroyed()) continue;
      for (const auto& c : o->components())
        if (c->started_ && !c->dead_ && c->classInfo().updates) updateList_.push_back(c.get());
      for (std::size_t i = o->children().size(); i-- > 0;)
        walkStack_.push_back(o->children()[i].get());
    }
    updateKey_ = key;
  }
  for (std::size_t i = 0; i < updateList_.size(); ++i) {
    Component* c = updateList_[i];
    if (c->dead_ || !c->enabled_) continue;
    // Every listed object was active when the list was made; an update that switched or moved
    // objects since means each one is looked at again.
    if ((activityVersion_ != key.activity || structureVersion_ != key.structure) &&
        (c->object().destroyed() || !c->object().activeInHierarchy()))
      continue;
    c->update();
  }
}

void World::advanceAnimators() {
  // Animators registered during this step start in the next frame; one that goes away during it
  // leaves an empty slot, cleared afterwards, so that no other is skipped or advanced twice.
  advancingAnimators_ = true;
  const std::size_t count = animators_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Animator* a = animators_[i];
    if (!a || !a->isActiveAndEnabled() || a->object().destroyed()) continue;
    a->advance(dt_);
  }
  advancingAnimators_ = false;
  std::erase(animators_, nullptr);
}

void World::removeDestroyed() {
  while (!destroyQueue_.empty()) {
    std::vector<Object*> batch;
    batch.swap(destroyQueue_);
    for (Object* o : batch) {
      // A parent removed earlier in this batch took it along already.
      if (inTree(o)) removeObject(o);
    }
  }
}

bool World::inTree(const Object* o) {
  // Compares addresses only: `o` may have gone with a parent.
  walkStack_.clear();
  for (const auto& r : roots_) walkStack_.push_back(r.get());
  while (!walkStack_.empty()) {
    Object* x = walkStack_.back();
    walkStack_.pop_back();
    if (x == o) return true;
    for (const auto& ch : x->children_) walkStack_.push_back(ch.get());
  }
  return false;
}

void World::removeObject(Object* o) {
  ++removing_;
  for (std::size_t i = o->children_.size(); i-- > 0;) {
    Object* ch = o->children_[i].get();
    ch->destroyed_ = true;
    removeObject(ch);
  }
  for (const auto& c : o->components_) {
    if (c->enabledCalled_) {
      c->enabledCalled_ = false;
      c->onDisable();
    }
  }
  for (const auto& c : o->components_) {
    if (c->awoken_) c->onDestroy();
    c->dead_ = true;
    scheduler_->cancel(c.get());
    scheduler_->cancelTasks(c.get());
    // Started components have left the start list already; the others leave it in one pass
    // when the whole subtree is gone.
    if (!c->started_) startListStale_ = true;
  }
  tweens_->forget(o);
  bumpStructure();
  if (o->panel_ && o->parent_) trace("panel", {{"op", "destroy"}, {"name", o->name()}});
  auto& list = o->parent_ ? o->parent_->children_ : roots_;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& u) { return u.get() == o; });
  if (it != list.end()) {
    // Kept until the subtree is done, so that the start list never points at freed components.
    removed_.push_back(std::move(*it));
    list.erase(it);
  }
  if (--removing_ > 0) return;
  if (startListStale_) {
    const auto dead = [](const Component* c) { return c->dead_; };
    std::erase_if(pendingStart_, dead);
    std::erase_if(wokenStart_, dead);
    std::erase_if(parkedStart_, dead);
    for (std::size_t i = 0; i < parkedStart_.size(); ++i) parkedStart_[i]->parkedSlot_ = i;
  }
  startListStale_ = false;
  removed_.clear();
}

}  // namespace lb
