#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_lib/desktop_host.h"
#include "engine/core/world.h"

namespace lb {

class PrefStore;

struct AppOptions {
  WorldSettings world;
  std::string promoServer;  // host[:port]; empty: none
};

// The whole app: the engine world running the game, with its store, host and trace. It can be
// closed and started again as a player does (restart) or die and start again (crash).
class GameApp {
 public:
  GameApp(AppOptions options, TraceSink* trace);
  ~GameApp();

  // The store the app will use; before boot it can be filled as an earlier run left it.
  PrefStore& store();
  void boot();
  bool booted() const { return world_ != nullptr; }
  World& world() { return *world_; }
  World* worldOrNull() { return world_.get(); }
  DesktopHost& host() { return host_; }
  AppOptions& options() { return options_; }

  // Every object destroyed, the store committed, static state back to its start values, then
  // boot again from the first scene. The local clock goes on.
  void restart();
  // Dies at once: nothing destroyed, the store keeps only what it had committed; then boots.
  void crash();
  // Closes as a player does, without starting again.
  void close();

  // Set up each new world (audio sink, log echo) before it boots.
  std::function<void(World&)> onWorldCreated;
  // Told of every problem of the preference store (a broken file moved aside, a folder that
  // cannot be used, a value refused), one line each; the trace gets them as well.
  std::function<void(const std::string&)> onStoreWarning;
  // False while changes are not being kept: the store could not be opened on disk and
  // progress lives in memory only (storeProblem() then says why), or its changes cannot be
  // written now (a full disk, a read-only store; the warnings say why).
  bool progressKept() const;
  const std::string& storeProblem() const { return storeProblem_; }
  // What a headless run put on its own clipboard (the share text), empty before.
  const std::string& clipboardText() const { return clipboard_; }

 private:
  void openStore();
  void storeWarning(const std::string& line);
  AppOptions options_;
  TraceSink* trace_;
  DesktopHost host_;
  std::unique_ptr<PrefStore> pendingStore_;
  std::unique_ptr<World> world_;
  bool progressKept_ = true;
  std::string storeProblem_;
  std::string clipboard_;
  bool opening_ = false;
  std::vector<std::string> openingLines_;
};

// Where the game's resources are: --resources, then $LOOKBACK_RESOURCES, then the build's.
std::filesystem::path defaultResourceDir();
// $XDG_DATA_HOME/lookback, or ~/.local/share/lookback.
std::filesystem::path defaultDataDir();

}  // namespace lb
