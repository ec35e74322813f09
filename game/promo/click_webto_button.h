#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/media/gif/gif_player.h"
#include "engine/net/download.h"
#include "engine/net/image_codec.h"
#include "game/world/path_lookup.h"

namespace lb {
class Animator;
class Button;
class Image;
}  // namespace lb

// The cross-promotion button: shows a picture or a GIF from the promotion list that the host
// sends, rotates the promotions by weight every 30 s, keeps every picture in a cache folder so
// that each address is downloaded once per device, and opens the link when pressed.
class ClickWebtoButton : public lb::Component {
  LB_COMPONENT(ClickWebtoButton)
 public:
  lb::GifPlayer* gifPlayer = nullptr;
  std::string linkValue;
  std::string pictureValue;
  int AnimationStatus = 0;
  lb::Button* buttonCloseWeb = nullptr;
  lb::Image* buttonWebImage = nullptr;
  lb::Button* button = nullptr;
  lb::Animator* buttonAnim = nullptr;
  lb::Object* gifWindow = nullptr;
  std::string desPath;
  std::string path;
  int GamePanelCount = 0;
  int PicsNum = -1;
  std::vector<std::string> PicLink;
  std::vector<std::string> Pics;
  std::vector<std::string> Links;
  std::vector<int> Pros;

  // What is drawn: switched on only while the menu panel is up and a promotion has been shown.
  lb::Object* menuGroup = nullptr;
  // Limits of each picture or GIF download.
  lb::DownloadLimits limits{5.0, 15.0, 8u << 20};

  // Host messages.
  void OnGetPicLink(const std::string& text);
  void OnGetTitleSuccess_picture(const std::string& address);
  void OnGetTitleSuccess_link(const std::string& address);
  void OnGameEnd();
  // Buttons.
  void OpenLinkUrl();
  void CloseButton();
  // Timers and notices.
  void OnShowWebButton();
  void OnChangeBtnAnim();
  void OnGetTitleSuccess_gif(const std::string& address);
  void getGifString(const std::string& address);
  void ASyncLoadImage(const std::string& address);
  void OnGifLoaded();
  void OnGifLoadError();

  // The cache file of a still picture and of a GIF for an address.
  std::filesystem::path pictureCacheFile(const std::string& address) const;
  std::filesystem::path gifCacheFile(const std::string& address) const;
  // Whether `file` is one the cache named itself: after resolving the path, a file directly in
  // the cache folder whose name is a cache hash (with ".gif" for a GIF). Nothing else is ever
  // deleted by the button.
  bool isOwnCacheFile(const std::filesystem::path& file) const;

  // An address whose picture could not be had is left alone for a while before it is tried
  // again: 5 minutes after its first failure, twice as long after each further one, at most an
  // hour. A success forgets its failures.
  static constexpr double kFirstBackOffSeconds = 5 * 60;
  static constexpr double kLongestBackOffSeconds = 60 * 60;
  bool backingOff(const std::string& address) const;

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;
  void update() override;

 private:
  lb::Task LoadCacheImage(std::filesystem::path file);
  lb::Task DownLoadNewPicture(std::string address);
  lb::Task downloadRoutine(std::string address);
  // Shows a picture on the button; `cacheName` names its texture.
  void showPicture(lb::ImageRGBA image, const std::string& cacheName);
  void keepOnMenu();
  void removeOwnCacheFile(const std::filesystem::path& file);
  void addressFailed(const std::string& address, const std::string& why);
  void addressWorked(const std::string& address);

  struct BackOff {
    double until = 0;  // world time
    int failures = 0;
  };
  std::map<std::string, BackOff> backOff_;
  // The promotion whose GIF the player was last given, and the cache file it was given (empty
  // when it was given the remote address).
  std::string gifAddress_;
  std::filesystem::path gifCacheHanded_;

  lb::GifPlayer* subscribedPlayer_ = nullptr;
  // The player may be destroyed first (children go before their parents).
  std::weak_ptr<const void> subscribedAlive_;
  lb::Notice::Id readyId_ = 0, errorId_ = 0;
  bool shown_ = false;  // a promotion has been put on show
  // The still picture on show: the one before it is released when another takes its place, so
  // that pictures shown one after another do not pile up in memory.
  std::string shownTexture_;
  PathLookup menu_;  // the menu panel, looked for every frame
};
