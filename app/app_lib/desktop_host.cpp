#include "app/app_lib/desktop_host.h"

#include "engine/core/world.h"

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
}

}  // namespace lb
