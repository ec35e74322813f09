#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/host/host.h"

namespace lb {

class World;

// Plays the part of the app's native side on a desktop: every call it receives goes into the
// trace; the calls that mean something here are acted on.
class DesktopHost : public HostActivity {
 public:
  explicit DesktopHost(std::function<World*()> world) : world_(std::move(world)) {}
  void call(const std::string& method, const std::vector<HostArg>& args) override;
  // What an item code does on a desktop (ending the game, sharing), set by the app.
  std::function<void(int code)> onItem;

 private:
  std::function<World*()> world_;
};

}  // namespace lb
