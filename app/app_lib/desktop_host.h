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
  // Puts a text on the clipboard and says whether it is there; unset where there is none.
  std::function<bool(const std::string& text)> setClipboardText;

  // host[:port] of the promotion server; empty: the game runs without promotions.
  std::string promoServer;
  // The object that carries the promotion button; the list goes to it as `OnGetPicLink`.
  std::string promoObject = "WebButton";
  // Says once per boot that there are no promotions when no server is set.
  void started(World& world) const;

 private:
  void fetchPromotionList(World& world, const std::string& address) const;
  std::function<World*()> world_;
};

}  // namespace lb
