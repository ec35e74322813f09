#include "game/promo/click_webto_button.h"

#include <fstream>
#include <system_error>

#include "engine/anim/animator.h"
#include "engine/core/world.h"
#include "engine/host/url_opener.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/net/image_codec.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/promo/promo_list.h"

LB_REGISTER(ClickWebtoButton, lb::Component) {
  b.field("linkValue", &ClickWebtoButton::linkValue)
      .field("pictureValue", &ClickWebtoButton::pictureValue)
      .field("AnimationStatus", &ClickWebtoButton::AnimationStatus)
      .field("buttonCloseWeb", &ClickWebtoButton::buttonCloseWeb)
      .field("buttonWebImage", &ClickWebtoButton::buttonWebImage)
      .field("gifWindow", &ClickWebtoButton::gifWindow)
      .field("desPath", &ClickWebtoButton::desPath)
      .field("path", &ClickWebtoButton::path)
      .field("GamePanelCount", &ClickWebtoButton::GamePanelCount)
      .field("PicsNum", &ClickWebtoButton::PicsNum)
      .field("menuGroup", &ClickWebtoButton::menuGroup)
      .op("OnGetPicLink", &ClickWebtoButton::OnGetPicLink)
      .op("OnGetTitleSuccess_picture", &ClickWebtoButton::OnGetTitleSuccess_picture)
      .op("OnGetTitleSuccess_link", &ClickWebtoButton::OnGetTitleSuccess_link)
      .op("OnGameEnd", &ClickWebtoButton::OnGameEnd)
      .op("OpenLinkUrl", &ClickWebtoButton::OpenLinkUrl)
      .op("CloseButton", &ClickWebtoButton::CloseButton)
      .op("OnShowWebButton", &ClickWebtoButton::OnShowWebButton)
      .op("OnChangeBtnAnim", &ClickWebtoButton::OnChangeBtnAnim)
      .op("OnGetTitleSuccess_gif", &ClickWebtoButton::OnGetTitleSuccess_gif)
      .op("OnGifLoaded", &ClickWebtoButton::OnGifLoaded)
      .op("OnGifLoadError", &ClickWebtoButton::OnGifLoadError);
}

namespace {

constexpr const char* kMenuPanel = "/Canvas/UIStart";
constexpr std::size_t kMaxPicturePixels = 2048u * 2048u;

std::string localAddress(const std::filesystem::path& file) {
  // An absolute path already starts with '/', which makes the third slash of "file:///".
  return "file://" + file.string();
}

// Writes through a temporary file and a rename, so that a cache file is whole or absent.
bool writeWhole(const std::filesystem::path& file, const std::vector<uint8_t>& bytes,
                std::string* error) {
  const auto part = std::filesystem::path(file.string() + ".part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      *error = "cannot write " + part.string();
      std::error_code ec;
      std::filesystem::remove(part, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
  if (ec) {
    *error = "cannot rename " + part.string() + ": " + ec.message();
    std::filesystem::remove(part, ec);
    return false;
  }
  return true;
}

bool looksLikeGif(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 6) return false;
  const std::string head(bytes.begin(), bytes.begin() + 6);
  return head == "GIF87a" || head == "GIF89a";
}

}  // namespace

std::filesystem::path ClickWebtoButton::pictureCacheFile(const std::string& address) const {
  return path + std::to_string(lookback::promo::cacheHash(address));
}

std::filesystem::path ClickWebtoButton::gifCacheFile(const std::string& address) const {
  return path + std::to_string(lookback::promo::cacheHash(address)) + ".gif";
}

void ClickWebtoButton::awake() {
  // Without a data folder there is nowhere to keep pictures: every one is downloaded.
  if (!world().dataDir().empty()) {
    path = (world().dataDir() / "ImageCache").string() + "/";
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) world().log("promotion cache folder " + path + ": " + ec.message());
  }
  if (gifWindow) gifWindow->setActive(false);
  if (buttonWebImage) {
    button = buttonWebImage->object().get<lb::Button>();
    if (world().sceneIndex() == 0) buttonAnim = buttonWebImage->object().get<lb::Animator>();
  }
  if (button) button->interactable = false;
  if (buttonCloseWeb) buttonCloseWeb->interactable = false;
  invokeRepeating("OnChangeBtnAnim", 0, 30);
}

void ClickWebtoButton::onEnable() {
  PicLink.clear();
  Pics.clear();
  Links.clear();
  Pros.clear();
  gifPlayer = nullptr;
  if (gifWindow && gifWindow->childCount() > 0)
    gifPlayer = gifWindow->child(0)->get<lb::GifPlayer>();
  if (!gifPlayer) return;
  gifPlayer->autoPlay = true;
  subscribedPlayer_ = gifPlayer;
  subscribedAlive_ = gifPlayer->lifetime();
  readyId_ = gifPlayer->ready.subscribe([this] { OnGifLoaded(); });
  errorId_ = gifPlayer->loadError.subscribe([this] { OnGifLoadError(); });
  gifPlayer->threadedDecoder = false;
  gifPlayer->initialise();
}

void ClickWebtoButton::onDisable() {
  if (subscribedPlayer_ && !subscribedAlive_.expired()) {
    subscribedPlayer_->ready.unsubscribe(readyId_);
    subscribedPlayer_->loadError.unsubscribe(errorId_);
  }
  subscribedPlayer_ = nullptr;
  cancelInvoke();
}

void ClickWebtoButton::update() {
  keepOnMenu();
}

// Panels are created above everything under the canvas, so each new menu panel would cover the
// button: while the menu is up the button moves itself back on top, and it hides over the levels.
void ClickWebtoButton::keepOnMenu() {
  const lb::Object* menu = world().find(kMenuPanel);
  const bool onMenu = menu && !menu->destroyed() && menu->activeInHierarchy();
  // Once closed (the picture switched off) nothing of the button is drawn, its frame included.
  const bool closed = buttonWebImage && !buttonWebImage->object().activeSelf();
  const bool visible = onMenu && shown_ && !closed;
  if (menuGroup && menuGroup->activeSelf() != visible) menuGroup->setActive(visible);
  if (onMenu) {
    const lb::Object* parent = object().parent();
    if (parent && parent->childCount() > 0 && parent->child(parent->childCount() - 1) != &object())
      object().setAsLastSibling();
  }
}

void ClickWebtoButton::OnGetPicLink(const std::string& text) {
  std::size_t dropped = 0;
  const auto fields = lookback::promo::splitMessage(text, &dropped);
  if (dropped > 0)
    world().log("promotion list: " + std::to_string(dropped) +
                " fields of an incomplete promotion ignored");
  PicLink.insert(PicLink.end(), fields.begin(), fields.end());
  lookback::promo::Promotions parsed;
  lookback::promo::appendPromotions(PicLink, &parsed);
  Pics.insert(Pics.end(), parsed.pics.begin(), parsed.pics.end());
  Links.insert(Links.end(), parsed.links.begin(), parsed.links.end());
  Pros.insert(Pros.end(), parsed.pros.begin(), parsed.pros.end());
  auto& prefs = world().prefs();
  for (std::size_t i = 0; i < Pics.size(); ++i) {
    const std::string n = std::to_string(i);
    prefs.setString("Pic" + n, Pics[i]);
    prefs.setString("Link" + n, Links[i]);
    prefs.setInt("Pro" + n, Pros[i]);
  }
  invokeRepeating("OnShowWebButton", 1, 30);
}

void ClickWebtoButton::OnShowWebButton() {
  if (Pics.empty() || Links.empty() || Pros.empty()) return;
  const auto picks = lookback::promo::buildPickList(Pros);
  if (picks.empty()) {
    world().log("promotions: no promotion has a weight above 0, nothing is shown");
    return;
  }
  PicsNum =
      picks[static_cast<std::size_t>(world().random().range(0, static_cast<int>(picks.size())))];
  const std::size_t shown =
      GamePanelCount == 1 ? Pros.size() - 1 : static_cast<std::size_t>(PicsNum);
  if (shown >= Pics.size() || shown >= Links.size()) return;
  const std::string address = Pics[shown];
  if (address.find(".gif") != std::string::npos) {
    OnGetTitleSuccess_gif(address);
  } else {
    pictureValue = address;
    ASyncLoadImage(address);
  }
  linkValue = Links[shown];
}

void ClickWebtoButton::OnGetTitleSuccess_picture(const std::string& address) {
  pictureValue = address;
  ASyncLoadImage(address);
}

void ClickWebtoButton::OnGetTitleSuccess_link(const std::string& address) {
  linkValue = address;
}

void ClickWebtoButton::ASyncLoadImage(const std::string& address) {
  if (path.empty()) {
    startTask(DownLoadNewPicture(address));
    return;
  }
  const auto file = pictureCacheFile(address);
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec))
    startTask(LoadCacheImage(file));
  else
    startTask(DownLoadNewPicture(address));
}

lb::Task ClickWebtoButton::LoadCacheImage(std::filesystem::path file) {
  const lb::DownloadResult r = co_await lb::download(localAddress(file), limits);
  if (!r.ok()) {
    world().log("promotion picture " + file.string() + ": cannot read the cache: " + r.error);
    co_return;
  }
  std::string why;
  auto image = lb::decodeImage(r.bytes, &why, kMaxPicturePixels);
  if (!image) {
    // A damaged cache file is dropped so that the next rotation downloads the picture again.
    world().log("promotion picture " + file.string() + ": the cache file is not an image: " + why);
    std::error_code ec;
    std::filesystem::remove(file, ec);
    co_return;
  }
  showPicture(std::move(*image), file.filename().string());
}

lb::Task ClickWebtoButton::DownLoadNewPicture(std::string address) {
  const lb::DownloadResult r = co_await lb::download(address, limits);
  if (!r.ok()) {
    world().log("promotion picture " + address + ": download failed: " + r.error);
    co_return;
  }
  std::string why;
  auto image = lb::decodeImage(r.bytes, &why, kMaxPicturePixels);
  if (!image) {
    world().log("promotion picture " + address + ": not an image: " + why);
    co_return;
  }
  if (!path.empty()) {
    std::string error;
    if (!writeWhole(pictureCacheFile(address), lb::encodePng(*image), &error))
      world().log("promotion picture " + address + ": " + error);
  }
  showPicture(std::move(*image), std::to_string(lookback::promo::cacheHash(address)));
}

void ClickWebtoButton::showPicture(lb::ImageRGBA image, const std::string& cacheName) {
  if (!buttonWebImage) return;
  const std::string texture = "promo/" + cacheName;
  world().textures().put(texture, std::move(image));
  buttonWebImage->overrideTexture = texture;
  if (button) button->interactable = true;
  if (buttonCloseWeb) buttonCloseWeb->interactable = true;
  OnChangeBtnAnim();
  if (gifWindow) gifWindow->setActive(false);
  shown_ = true;
  keepOnMenu();
}

void ClickWebtoButton::OnGetTitleSuccess_gif(const std::string& address) {
  pictureValue = address;
  if (path.empty()) {
    getGifString(address);
    return;
  }
  const auto file = gifCacheFile(address);
  desPath = file.string();
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    desPath = localAddress(file);
    getGifString(desPath);
  } else {
    startTask(downloadRoutine(address));
    getGifString(address);
  }
}

lb::Task ClickWebtoButton::downloadRoutine(std::string address) {
  const lb::DownloadResult r = co_await lb::download(address, limits);
  if (!r.ok()) {
    world().log("promotion GIF " + address + ": download failed: " + r.error);
    co_return;
  }
  if (!looksLikeGif(r.bytes)) {
    world().log("promotion GIF " + address + ": not a GIF, not cached");
    co_return;
  }
  const auto file = gifCacheFile(address);
  std::string error;
  if (!writeWhole(file, r.bytes, &error)) {
    world().log("promotion GIF " + address + ": " + error);
    co_return;
  }
  world().log("gif缓存路径:\n" + file.string());
  desPath = localAddress(file);
}

void ClickWebtoButton::getGifString(const std::string& address) {
  if (gifWindow) gifWindow->setActive(true);
  if (button) button->interactable = false;
  shown_ = true;
  keepOnMenu();
  if (!gifPlayer || subscribedAlive_.expired()) return;
  gifPlayer->fileName = address;
  gifPlayer->initialise();
}

void ClickWebtoButton::OnGifLoaded() {
  if (gifPlayer) gifPlayer->play();
}

void ClickWebtoButton::OnGifLoadError() {
  world().log("Error Loading GIF");
  // A cached GIF that cannot be read is dropped, so that the next rotation fetches it again.
  if (gifPlayer && !path.empty() && gifPlayer->fileName.rfind("file://" + path, 0) == 0) {
    std::error_code ec;
    std::filesystem::remove(gifPlayer->fileName.substr(7), ec);
  }
}

void ClickWebtoButton::OnChangeBtnAnim() {
  if (!button || !button->interactable) return;
  AnimationStatus = world().random().range(0, 3);
  if (world().sceneIndex() == 0 && buttonAnim)
    buttonAnim->setInteger("AnimStatus", AnimationStatus);
}

void ClickWebtoButton::OnGameEnd() {
  auto& prefs = world().prefs();
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    const std::string pic = prefs.getString("Pic" + n, "");
    if (pic.empty()) break;
    Pics.push_back(pic);
    Links.push_back(prefs.getString("Link" + n, ""));
    Pros.push_back(prefs.getInt("Pro" + n, 0));
  }
  invokeRepeating("OnShowWebButton", 0.5f, 30);
}

void ClickWebtoButton::OpenLinkUrl() {
  lb::openUrl(world(), linkValue);
}

void ClickWebtoButton::CloseButton() {
  if (buttonCloseWeb) buttonCloseWeb->object().setActive(false);
  if (buttonWebImage) buttonWebImage->object().setActive(false);
  if (gifWindow) gifWindow->setActive(false);
}
