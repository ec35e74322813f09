#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/input.h"
#include "engine/core/random.h"
#include "engine/core/reflect.h"
#include "engine/core/task.h"

namespace lb {

class Object;
class Component;
class PrefStore;
class Downloader;
class TextureStore;
class ClipStore;
class AudioSink;
class HostActivity;
class Templates;
class Animator;
class TweenSystem;
class Physics;
class Scheduler;
class AnimLibrary;

// Where the trace of a run goes: one JSON object per event, members after "frame" and "ev".
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void write(const Json& event) = 0;
  // Whether events of this kind are written at all; those a sink leaves out are not even made.
  virtual bool wants(std::string_view ev) const {
    (void)ev;
    return true;
  }
};

// Parsed templates and animations that several worlds of one process may share: many short
// runs of the same game need not read and check the same files again for each run.
struct ResourceCache {
  explicit ResourceCache(const std::filesystem::path& resourceDir);
  // Reads every template and animation controller now (those that fail are left to be read,
  // and reported, when a world asks for them): processes forked afterwards share them.
  void readAll();
  std::filesystem::path resourceDir;
  std::shared_ptr<Templates> templates;
  std::shared_ptr<AnimLibrary> anims;
};

struct WorldSettings {
  bool deterministic = true;  // headless: fixed frame time, no wall clock
  int displayWidth = 1080, displayHeight = 1920;
  bool chinese = false;  // what the system language test answers
  uint64_t seed = 1;
  int64_t clockStartMicros = 0;       // local date and time at the first frame
  std::filesystem::path dataDir;      // empty: nothing on disk (the store lives in memory)
  std::filesystem::path resourceDir;  // templates, clips, controllers
  std::filesystem::path artDir;       // pictures
  std::string firstScene = "Boot";
  // Shared with other worlds when set (and made for the same resourceDir); null: this world
  // reads its own.
  std::shared_ptr<ResourceCache> cache;
};

// The one engine instance: the object tree, the frame loop and the services components use.
class World {
 public:
  explicit World(WorldSettings settings);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The world the running code belongs to (there is one at a time).
  static World& current();
  static World* currentOrNull();

  const WorldSettings& settings() const { return settings_; }

  // --- objects ---
  Object* createObject(const std::string& name, Object* parent = nullptr);
  // Destroys at the end of the frame; until then the object is still found by path.
  void destroy(Object* object);
  // Finds by absolute path "/Canvas/UIFight" (or a root name without the slash).
  Object* find(std::string_view path) const;
  // The first object of that name anywhere in the tree, in tree order.
  Object* findByName(std::string_view name) const;
  const std::vector<std::unique_ptr<Object>>& roots() const { return roots_; }
  void keepAcrossScenes(Object* object);
  // Visits every object depth first, children in sibling order.
  void visit(const std::function<void(Object&)>& fn) const;

  // --- scenes and templates ---
  // Loads a scene at the end of this frame (or now, before the first frame has run).
  void loadScene(const std::string& name);
  int sceneIndex() const { return sceneIndex_; }
  const std::string& sceneName() const { return sceneName_; }
  Templates& templates();
  // Builds a template's tree under `parent`; null (with a log line and an error event) when
  // the template is missing or broken.
  Object* instantiate(const std::string& templateName, Object* parent);

  // --- frame ---
  // The most game time one frame advances, on every backend: after a stall (a dragged window, a
  // stopped process, a machine waking from sleep) the game goes on from where it was instead of
  // leaping ahead by the whole gap.
  static constexpr double kMaxFrameSeconds = 0.25;
  void runFrame();
  // `frameSeconds` is the real time since the previous frame: game time advances by it up to
  // kMaxFrameSeconds, the local clock by all of it (in a deterministic world both by 1/30 s).
  void runFrame(double frameSeconds);
  // Real time that passed without frames (the game paused while its window was away, the app
  // away in a script): the local clock moves on by it now, game time not at all.
  void passRealTime(int64_t micros);
  // The real seconds before this frame that game time did not get: what the limit cut from the
  // frame and what passed without frames since the previous one. Rules that run on real time
  // (a countdown of the wall clock) catch up with it.
  double realSecondsMissed() const { return missed_; }
  int64_t frameCount() const { return frame_; }
  float deltaTime() const { return dt_; }
  double time() const { return time_; }
  Input& input() { return input_; }
  void setTargetFrameRate(int fps);
  int targetFrameRate() const { return targetFps_; }
  void requestResolution(int width, int height, bool fullScreen);
  int renderWidth() const { return renderW_; }
  int renderHeight() const { return renderH_; }
  int displayWidth() const { return settings_.displayWidth; }
  int displayHeight() const { return settings_.displayHeight; }
  // Canvas units the canvas root spans for the current render size (720 x 1280 design).
  Vec2 canvasSize() const;
  void setQuitRequested() { quit_ = true; }
  bool quitRequested() const { return quit_; }

  // --- services ---
  Random& random() { return random_; }
  LocalClock& clock() { return clock_; }
  bool systemLanguageChinese() const { return settings_.chinese; }
  PrefStore& prefs();
  bool hasPrefStore() const { return prefs_ != nullptr; }
  Downloader& downloader();
  bool downloaderStarted() const { return downloader_ != nullptr; }
  TextureStore& textures();
  ClipStore& clips();
  AudioSink* audio() const { return audio_; }
  void setAudioSink(AudioSink* sink) { audio_ = sink; }
  HostActivity* host() const { return host_; }
  void setHost(HostActivity* host) { host_ = host; }
  Scheduler& scheduler();
  TweenSystem& tweens();
  Physics& physics();
  AnimLibrary& anims();
  void setPrefStore(std::unique_ptr<PrefStore> store);
  const std::filesystem::path& dataDir() const { return settings_.dataDir; }

  // --- log and trace ---
  void log(const std::string& text);
  void error(const std::string& text);  // something went wrong that the game survived
  void trace(const std::string& ev, Json members = Json::object());
  // Whether an event of this kind would be written (callers may skip making its members).
  bool tracing(std::string_view ev) const { return traceSink_ && traceSink_->wants(ev); }
  void setTraceSink(TraceSink* sink) { traceSink_ = sink; }
  void setLogEcho(std::function<void(const std::string&)> echo) { logEcho_ = std::move(echo); }
  bool logContains(const std::string& text) const;

  // --- host messages (any thread) ---
  void postHostMessage(std::string object, std::string op, std::string text, bool hasText = true);
  // Delivers one message now: finds the object by name and calls the operation on the first of
  // its components that has it. Unknown object or operation: an error event, nothing else.
  void deliverHostMessage(const std::string& object, const std::string& op, const std::string& text,
                          bool hasText);

  // --- engine internals used by components ---
  void registerAnimator(Animator* a);
  void unregisterAnimator(Animator* a);
  uint64_t nextSerial() { return ++serial_; }
  // Changes whenever objects are added, removed or moved (cached paths must be found again).
  uint64_t structureVersion() const { return structureVersion_; }
  void bumpStructure() {
    ++structureVersion_;
    ++hierarchyVersion_;
  }
  // Changes whenever an object is switched on or off or destroyed, or a component enabled or
  // disabled: what is active may differ from what the frame's lists were made from.
  uint64_t activityVersion() const { return activityVersion_; }
  // Changes with either of the two above: what is active in the tree may have changed.
  uint64_t hierarchyVersion() const { return hierarchyVersion_; }
  // Where the count lives: an object reads it on every question about its active state.
  const uint64_t* hierarchyCounter() const { return &hierarchyVersion_; }
  void noteActivity() {
    ++activityVersion_;
    ++hierarchyVersion_;
  }
  void noteCreated(Component* c);
  // A component was just enabled on an active object (its onEnable called): if it waited to
  // start, it may start now. Nothing else makes a waiting component ready.
  void noteEnabled(Component* c);
  // Removes everything: every object destroyed (components told), pending work dropped.
  void shutdown();
  // Drops everything at once without telling any component and without committing the store,
  // as when the process dies.
  void abandon();
  // Which ops are pending destruction-wise; used by tests.
  std::size_t pendingDestroyCount() const { return destroyQueue_.size(); }

  // Frame hooks for the backends: called after the frame's physics and removal steps.
  void setAfterFrame(std::function<void()> fn) { afterFrame_ = std::move(fn); }
  // Called before the downloads are delivered; the deterministic runner waits here.
  void setBeforeDeliver(std::function<void()> fn) { beforeDeliver_ = std::move(fn); }

 private:
  friend class Object;
  void startPending();
  void clickButtons();
  void updateAll();
  void advanceAnimators();
  void removeDestroyed();
  void removeObject(Object* o);
  bool inTree(const Object* o);
  void doSceneLoad();
  void deliverMessages();
  void deliverDownloads();
  void watchPrefs();

  WorldSettings settings_;
  std::vector<std::unique_ptr<Object>> roots_;
  std::vector<Object*> destroyQueue_;
  std::vector<Component*> pendingStart_;
  std::vector<Animator*> animators_;
  // The components that update, in tree order, made again only when the tree, what is active
  // or the set of started components has changed since.
  std::vector<Component*> updateList_;
  struct ListKey {
    uint64_t structure = ~0ull, activity = ~0ull, starts = ~0ull;
    friend bool operator==(const ListKey&, const ListKey&) = default;
  };
  ListKey updateKey_;
  uint64_t startVersion_ = 0;  // counts the components started
  // Set when a component was added or enabled since the last start pass: without either, every
  // waiting component still waits (switching things off or moving them starts nothing) and the
  // pass is skipped.
  bool pendingChanged_ = false;
  // Components that were not ready when a pass last looked at them wait here, in no order, until
  // they are enabled; then they join the next pass (or the running one, if it has not yet come
  // to their place in creation order). Most sit on panels' hidden parts.
  std::vector<Component*> parkedStart_;
  std::vector<Component*> wokenStart_;
  void park(Component* c);
  void unpark(Component* c);
  // The start pass's lists, kept from frame to frame.
  std::vector<Component*> startBatch_;
  std::vector<Component*> startKeep_;
  std::vector<Object*> walkStack_;
  // While a subtree is being removed: how deep, the objects taken out so far (freed at the end),
  // and whether components that never started were among them.
  int removing_ = 0;
  std::vector<std::unique_ptr<Object>> removed_;
  bool startListStale_ = false;
  bool advancingAnimators_ = false;
  const void* pressedButton_ = nullptr;
  std::optional<std::string> pendingScene_;
  std::string sceneName_;
  int sceneIndex_ = -1;
  int64_t frame_ = 0;
  float dt_ = 0;
  double time_ = 0;
  double missed_ = 0;
  int64_t passedMicros_ = 0;  // passed without frames since the last one
  int targetFps_ = -1;
  int renderW_ = 0, renderH_ = 0;
  bool quit_ = false;
  bool inFrame_ = false;
  uint64_t serial_ = 0;
  uint64_t structureVersion_ = 0;
  uint64_t activityVersion_ = 0;
  uint64_t hierarchyVersion_ = 0;
  Input input_;
  Random random_;
  LocalClock clock_;
  std::unique_ptr<PrefStore> prefs_;
  std::unique_ptr<Downloader> downloader_;
  std::unique_ptr<TextureStore> textures_;
  std::unique_ptr<ClipStore> clips_;
  std::shared_ptr<Templates> templates_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<TweenSystem> tweens_;
  std::unique_ptr<Physics> physics_;
  std::shared_ptr<AnimLibrary> anims_;
  AudioSink* audio_ = nullptr;
  HostActivity* host_ = nullptr;
  TraceSink* traceSink_ = nullptr;
  std::function<void(const std::string&)> logEcho_;
  std::function<void()> afterFrame_;
  std::function<void()> beforeDeliver_;
  std::vector<std::string> logLines_;
  struct HostMessage {
    std::string object, op, text;
    bool hasText;
  };
  mutable std::mutex messagesMutex_;
  std::deque<HostMessage> messages_;
  World* previous_ = nullptr;
};

}  // namespace lb
