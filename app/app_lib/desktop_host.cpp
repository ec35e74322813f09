#include "app/app_lib/desktop_host.h"

#include "engine/core/scheduler.h"
#include "engine/core/world.h"
#include "engine/net/download.h"

namespace lb {

void DesktopHost::call(const std::string& method, const std::vector<HostArg>& args) {
  World* w = world_();
  if (!w) return;
  Json list = Json::array();
  for (const auto& a : args) {
    if (const auto* i = std::get_if<int32_t>(&a))
      list.push_back(*i);
    else
      list.push_back(std::get<std::string>(a));
  }
  w->trace("host", {{"method", method}, {"args", list}});
  if (method == "VantorSendToAndroidWithItemInfo" && args.size() == 1 && onItem) {
    if (const auto* code = std::get_if<int32_t>(&args[0])) onItem(*code);
  }
  if (method == "VantorSendToAndroidWithStringInfo" && args.size() == 1) {
    if (const auto* text = std::get_if<std::string>(&args[0])) fetchPromotionList(*w, *text);
  }
}

void DesktopHost::started(World& world) const {
  if (promoServer.empty()) world.log("promotions: no promotion server set, none are shown");
}

// The app's native side fetches the promotion list itself and hands the body to the button.
void DesktopHost::fetchPromotionList(World& world, const std::string& address) const {
  if (promoServer.empty()) {
    world.log("promotions: no promotion server set, the list " + address + " is not fetched");
    return;
  }
  const DownloadLimits listLimits{5.0, 15.0, 64u << 10};
  const std::string object = promoObject;
  world.scheduler().download(
      address, listLimits, [&world, address, object](const DownloadResult& r) {
        if (!r.ok()) {
          world.log("promotions: cannot fetch the list " + address + ": " + r.error);
          return;
        }
        // Delivered in the next frame, by which time the main scene with the button has loaded.
        world.postHostMessage(object, "OnGetPicLink", std::string(r.bytes.begin(), r.bytes.end()));
      });
}

}  // namespace lb
