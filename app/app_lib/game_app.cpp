#include "app/app_lib/game_app.h"

#include <cstdlib>
#include <system_error>

#include "engine/host/clipboard.h"
#include "engine/io/prefs/pref_store.h"
#include "game/host/send_to_android.h"
#include "game/startup/game.h"
#include "game/startup/game_settings.h"

namespace lb {

GameApp::GameApp(AppOptions options, TraceSink* trace)
    : options_(std::move(options)), trace_(trace), host_([this] { return world_.get(); }) {
  lookback::registerGameClasses();
  // Resolved once, at start: the image cache hands out "file://" addresses of its files, which
  // only an absolute path makes, and a later change of the working folder must not move the data.
  if (!options_.world.dataDir.empty()) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(options_.world.dataDir, ec);
    if (!ec) options_.world.dataDir = absolute.lexically_normal();
  }
  // What the menu's item codes mean here (the desktop and the page alike): the back key on the menu
  // (once the player has said yes) ends the game, the share button copies a line about the game and
  // the menu is told that it is on the clipboard.
  host_.onItem = [this](int code) {
    if (!world_) return;
    if (code == SendToAndroid::Instance().ExitBtn) {
      world_->log("host: the back key on the menu ends the game");
      world_->setQuitRequested();
    } else if (code == SendToAndroid::Instance().RankBtn) {
      const std::string text =
          world_->systemLanguageChinese()
              ? "我在玩《回头看》：悄悄跟在国王身后，他回头时可别被发现！"
              : "I'm playing Look Back: follow the king and don't get caught when he looks back!";
      if (host_.setClipboardText && host_.setClipboardText(text))
        world_->postHostMessage("UIStart", "OnShareCopied", "", false);
    }
  };
  if (options_.world.deterministic) {
    // A headless run never touches the desktop's clipboard: it has one of its own.
    host_.setClipboardText = [this](const std::string& text) {
      clipboard_ = text;
      return true;
    };
  } else {
    host_.setClipboardText = [this](const std::string& text) {
      std::string error;
      if (setClipboardText(text, &error)) return true;
      if (world_) world_->log("host: cannot share (" + error + ")");
      return false;
    };
  }
}

GameApp::~GameApp() {
  close();
}

void GameApp::storeWarning(const std::string& line) {
  // Before the world exists the warning can only go to the trace directly; later ones (a value
  // refused, a commit that fails) go to the log of the running world.
  if (world_)
    world_->log(line);
  else if (trace_)
    trace_->write(Json{{"frame", 0}, {"ev", "log"}, {"text", line}});
  if (onStoreWarning) onStoreWarning(line);
}

void GameApp::openStore() {
  if (pendingStore_) return;
  const auto& dir = options_.world.dataDir;
  if (!dir.empty()) {
    // What opening says is held back until it is known whether the store is on disk at all, so
    // that a store that cannot be kept is told in one line with its reason.
    // The store keeps this function for later warnings, so it holds on to nothing but the app.
    openingLines_.clear();
    opening_ = true;
    pendingStore_ = PrefStore::open(dir / "prefs.sqlite", [this](const std::string& line) {
      if (opening_)
        openingLines_.push_back(line);
      else
        storeWarning(line);
    });
    opening_ = false;
    progressKept_ = pendingStore_ != nullptr;
    std::vector<std::string> lines = std::move(openingLines_);
    if (!progressKept_) {
      storeProblem_ = lines.empty() ? "the store cannot be opened" : lines.back();
      if (lines.empty()) lines.push_back(storeProblem_);
      lines.back() += "; progress is kept in memory only and is lost when the game ends";
    }
    for (const auto& line : lines) storeWarning(line);
  }
  if (!pendingStore_) pendingStore_ = PrefStore::inMemory();
}

bool GameApp::progressKept() const {
  if (!progressKept_) return false;
  const PrefStore* kept = world_ && world_->hasPrefStore() ? &world_->prefs() : pendingStore_.get();
  return kept == nullptr || !kept->writesFail();
}

PrefStore& GameApp::store() {
  if (world_) return world_->prefs();
  openStore();
  return *pendingStore_;
}

void GameApp::boot() {
  if (world_) return;
  openStore();
  lookback::resetGameStatics();
  GameSettings::promoServer() = options_.promoServer;
  world_ = std::make_unique<World>(options_.world);
  world_->setTraceSink(trace_);
  world_->setHost(&host_);
  lookback::installGameSounds(*world_);
  world_->setPrefStore(std::move(pendingStore_));
  if (onWorldCreated) onWorldCreated(*world_);
  // A script has no window loop to leave: once the game asks to end, everything is destroyed
  // and the store committed, as when the app is closed.
  if (options_.world.deterministic) {
    world_->setAfterFrame([w = world_.get()] {
      if (!w->quitRequested() || w->roots().empty()) return;
      w->shutdown();
      if (w->hasPrefStore()) w->prefs().commit();
    });
  }
  world_->trace("boot");
  host_.promoServer = options_.promoServer;
  host_.started(*world_);
  world_->loadScene(options_.world.firstScene);
}

void GameApp::close() {
  if (!world_) return;
  world_->shutdown();
  if (world_->hasPrefStore()) world_->prefs().commit();
  // The clock and the random generator go on in the next run of the app.
  options_.world.clockStartMicros = world_->clock().nowMicros();
  options_.world.seed = options_.world.seed * 6364136223846793005ull + 1442695040888963407ull;
  world_.reset();
}

void GameApp::restart() {
  close();
  boot();
}

void GameApp::crash() {
  if (world_) {
    options_.world.clockStartMicros = world_->clock().nowMicros();
    options_.world.seed = options_.world.seed * 6364136223846793005ull + 1442695040888963407ull;
    world_->abandon();
    world_.reset();
  }
  boot();
}

std::filesystem::path defaultResourceDir() {
  if (const char* env = std::getenv("LOOKBACK_RESOURCES"); env && *env) return env;
  // An installed program finds its resources beside it (PREFIX/bin and PREFIX/share), from any
  // working folder; the build's own program uses the build's.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto installed = self.parent_path().parent_path() / "share" / "lookback" / "resources";
    if (std::filesystem::is_directory(installed / "scenes", ec)) return installed;
  }
  return LOOKBACK_RESOURCE_DIR;
}

std::filesystem::path defaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "lookback";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "lookback";
  return std::filesystem::path(".lookback-data");
}

}  // namespace lb
