#pragma once

#include <string>

namespace lb {
class HostActivity;
class World;
}  // namespace lb

// The bridge to the host activity: item codes, a text and a pair of integers, each sent as a
// call of a host method by name. One instance, made on first use.
class SendToAndroid {
 public:
  static SendToAndroid& Instance();
  // Drops the instance, as a new process would start without one.
  static void resetInstance();

  const int MenuScene = 0;
  const int OptionScene = 1;
  const int ShopScene = 2;
  const int MissionFailScene = 7;
  const int MissionCompleteScene = 8;
  const int PauseBtn = 12;
  const int ExitBtn = 25;
  const int SettingScene = 42;
  const int RankBtn = 43;

  void SendToAndroidWithItemInfo(int item);
  void SendToAndroidWithStringInfo(const std::string& urlstr);
  void SendToAndroidWithStatisticInfo(int kill, int headshoots);

 private:
  SendToAndroid() = default;
  // Finds the host activity anew for every send; false when the app has none.
  bool reachHost();
  lb::World* jc = nullptr;
  lb::HostActivity* activity = nullptr;
};
