/*
 * Passes game events to the host activity through one instance made on demand. Each send looks up
 * the current world and its host again, and is dropped without an error when either is absent.
 */
#include "game/host/send_to_android.h"

#include <memory>

#include "engine/core/world.h"
#include "engine/host/host.h"

namespace {
std::unique_ptr<SendToAndroid>& slot() {
  static std::unique_ptr<SendToAndroid> instance;
  return instance;
}
}  // namespace

SendToAndroid& SendToAndroid::Instance() {
  auto& s = slot();
  if (!s) s.reset(new SendToAndroid());
  return *s;
}

void SendToAndroid::resetInstance() {
  // References taken from Instance() earlier dangle after this; the next Instance() call makes a
  // new object.
  slot().reset();
}

bool SendToAndroid::reachHost() {
  jc = lb::World::currentOrNull();
  activity = jc ? jc->host() : nullptr;
  return activity != nullptr;
}

void SendToAndroid::SendToAndroidWithItemInfo(int item) {
  if (lb::World* w = lb::World::currentOrNull()) w->log("Call Android : " + std::to_string(item));
  if (!reachHost()) return;
  activity->call("VantorSendToAndroidWithItemInfo", {static_cast<int32_t>(item)});
}

void SendToAndroid::SendToAndroidWithStringInfo(const std::string& urlstr) {
  if (!reachHost()) return;
  activity->call("VantorSendToAndroidWithStringInfo", {urlstr});
}

void SendToAndroid::SendToAndroidWithStatisticInfo(int kill, int headshoots) {
  // Logged before the host is looked for, so the line appears even without one. The numbers are
  // joined without a separator: 3 and 12 read as 312.
  if (lb::World* w = lb::World::currentOrNull())
    w->log("Call Android : " + std::to_string(kill) + std::to_string(headshoots));
  if (!reachHost()) return;
  activity->call("VantorSendToAndroidWithStatisticInfo",
                 {static_cast<int32_t>(kill), static_cast<int32_t>(headshoots)});
}
