#include "game/promo/click_webto_button.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "engine/anim/animator.h"
#include "engine/core/world.h"
#include "engine/host/url_opener.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/net/image_codec.h"
#include "engine/net/whole_file.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/menu/ui_start.h"
#include "game/promo/promo_list.h"

// OnShowWebButton and OnChangeBtnAnim are also passed as strings to invokeRepeating, so renaming
// one means changing its name in both places.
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
// 2048 * 2048 is 4,194,304 pixels. The limit goes to the decoder for cached and downloaded
// pictures alike.
constexpr std::size_t kMaxPicturePixels = 2048u * 2048u;

std::string localAddress(const std::filesystem::path& file) {
  // An absolute path already starts with '/', which makes the third slash of "file:///".
  return "file://" + file.string();
}

// Six bytes are needed for the signature; shorter input, including an empty body, is refused
// before the iterators could run past its end.
bool looksLikeGif(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 6) return false;
  const std::string head(bytes.begin(), bytes.begin() + 6);
  return head == "GIF87a" || head == "GIF89a";
}

// A cache hash in decimal, as the cache names its files: an optional '-' and digits.
bool isHashName(std::string_view name) {
  // Ten digits are enough for a signed 32-bit value: "-2147483648" passes, as the sign is stripped
  // before counting. A lone "-" leaves nothing and is refused.
  if (!name.empty() && name.front() == '-') name.remove_prefix(1);
  if (name.empty() || name.size() > 10) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decoding runs on the download thread, so no picture, however it was made, holds up a frame.
void decodeOnly(lb::DownloadResult& r) {
  std::string why;
  r.picture = lb::decodeImage(r.bytes, &why, kMaxPicturePixels);
  // The bytes are dropped whether or not decoding worked, so from here on the result carries
  // either a picture or an error text.
  r.bytes.clear();
  if (!r.picture) r.error = "not an image (" + why + ")";
}

// A new picture is decoded, and encoded again as the PNG the cache keeps, off the main thread.
void decodeForCache(lb::DownloadResult& r) {
  decodeOnly(r);
  // The cache receives these re-encoded bytes, not what the server sent. If encoding yields
  // nothing, DownLoadNewPicture sees empty bytes and skips the write.
  if (r.picture) r.bytes = lb::encodePng(*r.picture);
}

}  // namespace

// A hash of 123 gives the file "123" in the cache folder, and gifCacheFile gives "123.gif".
// Callers check that `path` is not empty first; without it the name would be relative to the
// working directory.
std::filesystem::path ClickWebtoButton::pictureCacheFile(const std::string& address) const {
  return path + std::to_string(lookback::promo::cacheHash(address));
}

std::filesystem::path ClickWebtoButton::gifCacheFile(const std::string& address) const {
  return path + std::to_string(lookback::promo::cacheHash(address)) + ".gif";
}

// Guards deletion: the file must lie directly in the cache folder and carry a hash name. Both
// sides are canonicalised, so ".." parts and symbolic links are resolved before the folders are
// compared. "-123" and "-123.gif" pass, while "-123.part" does not. Any filesystem error counts as
// no.
bool ClickWebtoButton::isOwnCacheFile(const std::filesystem::path& file) const {
  if (path.empty()) return false;
  std::error_code ec;
  // `path` ends in a separator: its parent path is the folder itself.
  const auto folder =
      std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path(), ec);
  if (ec) return false;
  const auto resolved = std::filesystem::weakly_canonical(file, ec);
  if (ec || resolved.parent_path() != folder) return false;
  std::string name = resolved.filename().string();
  if (name.ends_with(".gif")) name.resize(name.size() - 4);
  return isHashName(name);
}

void ClickWebtoButton::removeOwnCacheFile(const std::filesystem::path& file) {
  if (!isOwnCacheFile(file)) {
    world().log("promotion cache: " + file.string() + " is not a cache file, left alone");
    return;
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

// An entry whose time has run out no longer blocks the address but stays in the map, so its
// failure count still lengthens the next wait. addressWorked is what clears it.
bool ClickWebtoButton::backingOff(const std::string& address) const {
  const auto it = backOff_.find(address);
  return it != backOff_.end() && world().time() < it->second.until;
}

void ClickWebtoButton::addressFailed(const std::string& address, const std::string& why) {
  // One showing may fail twice (the player and the cache download fetch the same GIF): it
  // counts once.
  if (backingOff(address)) return;
  BackOff& b = backOff_[address];
  double wait = kFirstBackOffSeconds;
  // Doubles once for each earlier failure: the first waits kFirstBackOffSeconds, the second twice
  // that, the third four times. The loop stops at the limit, so a long run of failures cannot make
  // the number grow without bound, and the min trims the last doubling.
  for (int i = 0; i < b.failures && wait < kLongestBackOffSeconds; ++i) wait *= 2;
  wait = std::min(wait, kLongestBackOffSeconds);
  ++b.failures;
  b.until = world().time() + wait;
  world().log("promotion " + address + ": " + why + "; not tried again for " +
              std::to_string(static_cast<long>(wait)) + " s");
}

void ClickWebtoButton::addressWorked(const std::string& address) {
  backOff_.erase(address);
}

void ClickWebtoButton::awake() {
  // Without a data folder there is nowhere to keep pictures: every one is downloaded.
  if (!world().dataDir().empty()) {
    // Cache addresses are "file://" + this path, which only an absolute path makes.
    std::error_code ec;
    // If the absolute path cannot be formed, the folder as given is used instead. The trailing "/"
    // matters: the cache file names are appended to `path` as plain text, and isOwnCacheFile takes
    // its parent path to get the folder.
    const auto folder = std::filesystem::absolute(world().dataDir() / "ImageCache", ec);
    path = (ec ? world().dataDir() / "ImageCache" : folder).string() + "/";
    std::filesystem::create_directories(path, ec);
    if (ec) world().log("promotion cache folder " + path + ": " + ec.message());
  }
  if (gifWindow) gifWindow->setActive(false);
  if (buttonWebImage) {
    button = buttonWebImage->object().get<lb::Button>();
    if (world().sceneIndex() == 0) buttonAnim = buttonWebImage->object().get<lb::Animator>();
  }
  // Both buttons stay dead until showPicture has something to show. The repeating call started
  // below does nothing while `button` is not interactable.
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
  // Decoded beside the main thread wherever the platform has a worker: a large GIF must not
  // hold up the frames for as long as it is shown.
  gifPlayer->threadedDecoder = true;
  gifPlayer->initialise();
}

void ClickWebtoButton::onDisable() {
  // Unsubscribing goes through the raw pointer, so it is done only while the token says the player
  // is alive. If the player went first, its events went with it.
  if (subscribedPlayer_ && !subscribedAlive_.expired()) {
    subscribedPlayer_->ready.unsubscribe(readyId_);
    subscribedPlayer_->loadError.unsubscribe(errorId_);
  }
  subscribedPlayer_ = nullptr;
  cancelInvoke();
}

void ClickWebtoButton::onDestroy() {
  if (!shownTexture_.empty()) world().textures().drop(shownTexture_);
}

void ClickWebtoButton::update() {
  keepOnMenu();
}

// Panels are created above everything under the canvas, so each new menu panel would cover the
// button: while the menu is up the button moves itself back on top, and it hides over the levels.
// Over the menu's own slide panels and dialogs it stands aside (hidden, so it takes no taps):
// drawn above them it would sit bright and clickable on top of what the player is asked.
void ClickWebtoButton::keepOnMenu() {
  // Runs each frame from update, and also straight after shown_ is set, so a new picture need not
  // wait for the next frame. The menu may be absent or destroyed, in which case the button counts
  // as off the menu and is hidden.
  const lb::Object* menu = menu_.inWorld(world(), kMenuPanel);
  const bool onMenu = menu && !menu->destroyed() && menu->activeInHierarchy();
  const UIStart* menuView = onMenu ? menu->get<UIStart>() : nullptr;
  const bool covered = menuView && menuView->mainViewCovered();
  // Once closed (the picture switched off) nothing of the button is drawn, its frame included.
  const bool closed = buttonWebImage && !buttonWebImage->object().activeSelf();
  const bool visible = onMenu && shown_ && !closed && !covered;
  // Acts on a change only, so an unchanged state does not set the group again each frame. The
  // sibling order below is likewise touched only when something else is last.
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
  // Pics, Links and Pros are parallel: one index describes one promotion. The keys follow it, as
  // in "Pic0", "Link0" and "Pro0", which is the layout OnGameEnd reads back.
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
  // An entry of `picks` is an index into the promotion lists, not a weight. The upper bound of
  // range is exclusive, otherwise the draw could land one past the end.
  PicsNum =
      picks[static_cast<std::size_t>(world().random().range(0, static_cast<int>(picks.size())))];
  // When GamePanelCount is 1 the last promotion is shown whatever was drawn; PicsNum still holds
  // the draw.
  const std::size_t shown =
      GamePanelCount == 1 ? Pros.size() - 1 : static_cast<std::size_t>(PicsNum);
  if (shown >= Pics.size() || shown >= Links.size()) return;
  const std::string address = Pics[shown];
  // What is on show stays while the picked address is resting after a failure.
  if (backingOff(address)) return;
  // The text is searched for anywhere in the address, so "a.gif?x=1" also takes the GIF route.
  if (address.find(".gif") != std::string::npos) {
    OnGetTitleSuccess_gif(address);
  } else {
    pictureValue = address;
    ASyncLoadImage(address);
  }
  // Set after the back-off return above, so a resting address leaves the earlier link beside the
  // earlier picture.
  linkValue = Links[shown];
}

void ClickWebtoButton::OnGetTitleSuccess_picture(const std::string& address) {
  pictureValue = address;
  if (backingOff(address)) return;
  ASyncLoadImage(address);
}

void ClickWebtoButton::OnGetTitleSuccess_link(const std::string& address) {
  linkValue = address;
}

void ClickWebtoButton::ASyncLoadImage(const std::string& address) {
  // Without a cache folder the picture is downloaded at each showing. A file test that fails with
  // an error also falls through to the download.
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

// The path is taken by value because the coroutine outlives the caller's local variable; a
// reference would dangle after the first suspension. The download tasks take their address by
// value for the same reason.
lb::Task ClickWebtoButton::LoadCacheImage(std::filesystem::path file) {
  lb::DownloadResult r = co_await lb::download(localAddress(file), limits, decodeOnly);
  // A file that could not be read is kept, since that says nothing about its content. Only one
  // that was read but did not decode is removed.
  if (!r.transferred) {
    world().log("promotion picture " + file.string() + ": cannot read the cache: " + r.error);
    co_return;
  }
  if (!r.picture) {
    // A damaged cache file is dropped so that the next rotation downloads the picture again.
    world().log("promotion picture " + file.string() + ": the cache file is " + r.error);
    removeOwnCacheFile(file);
    co_return;
  }
  showPicture(std::move(*r.picture), file.filename().string());
}

lb::Task ClickWebtoButton::DownLoadNewPicture(std::string address) {
  lb::DownloadResult r = co_await lb::download(address, limits, decodeForCache);
  if (!r.ok()) {
    const std::string why = r.transferred ? r.error : "download failed: " + r.error;
    world().log("promotion picture " + address + ": " + why);
    addressFailed(address, why);
    co_return;
  }
  if (!path.empty()) {
    std::string error;
    if (r.bytes.empty() || !lb::writeFileWhole(pictureCacheFile(address), r.bytes, &error))
      world().log("promotion picture " + address + ": " +
                  (error.empty() ? "cannot encode it for the cache" : error));
  }
  addressWorked(address);
  showPicture(std::move(*r.picture), std::to_string(lookback::promo::cacheHash(address)));
}

void ClickWebtoButton::showPicture(lb::ImageRGBA image, const std::string& cacheName) {
  if (!buttonWebImage) return;
  const std::string texture = "promo/" + cacheName;
  world().textures().put(texture, std::move(image));
  buttonWebImage->overrideTexture = texture;
  if (!shownTexture_.empty() && shownTexture_ != texture) world().textures().drop(shownTexture_);
  shownTexture_ = texture;
  if (button) button->interactable = true;
  if (buttonCloseWeb) buttonCloseWeb->interactable = true;
  OnChangeBtnAnim();
  if (gifWindow) gifWindow->setActive(false);
  shown_ = true;
  keepOnMenu();
}

void ClickWebtoButton::OnGetTitleSuccess_gif(const std::string& address) {
  pictureValue = address;
  gifAddress_ = address;
  // Cleared first so that a failure of a network address cannot delete the cache file of an
  // earlier showing.
  gifCacheHanded_.clear();
  if (path.empty()) {
    getGifString(address);
    return;
  }
  const auto file = gifCacheFile(address);
  desPath = file.string();
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    desPath = localAddress(file);
    // Remembered so that OnGifLoadError can compare it with the player's file name and drop the
    // file if it does not load.
    gifCacheHanded_ = file;
    getGifString(desPath);
  } else {
    // Two fetches run side by side: the player shows the GIF from the network now, while the task
    // stores a copy for the next showing.
    startTask(downloadRoutine(address));
    getGifString(address);
  }
}

lb::Task ClickWebtoButton::downloadRoutine(std::string address) {
  const lb::DownloadResult r = co_await lb::download(address, limits);
  if (!r.ok()) {
    world().log("promotion GIF " + address + ": download failed: " + r.error);
    addressFailed(address, "download failed: " + r.error);
    co_return;
  }
  if (!looksLikeGif(r.bytes)) {
    world().log("promotion GIF " + address + ": not a GIF, not cached");
    addressFailed(address, "not a GIF");
    co_return;
  }
  const auto file = gifCacheFile(address);
  std::string error;
  if (!lb::writeFileWhole(file, r.bytes, &error)) {
    world().log("promotion GIF " + address + ": " + error);
    co_return;
  }
  world().log("gif缓存路径:\n" + file.string());
  desPath = localAddress(file);
}

void ClickWebtoButton::getGifString(const std::string& address) {
  if (gifWindow) gifWindow->setActive(true);
  // The picture button takes no presses while a GIF is up, which also pauses its animation
  // changes, until showPicture enables it again.
  if (button) button->interactable = false;
  shown_ = true;
  keepOnMenu();
  if (!gifPlayer || subscribedAlive_.expired()) return;
  gifPlayer->fileName = address;
  gifPlayer->initialise();
}

void ClickWebtoButton::OnGifLoaded() {
  if (gifPlayer) gifPlayer->play();
  // gifAddress_ holds the address from the list even when the player was given the cached copy, so
  // a good cache file clears the back-off of its source.
  if (!gifAddress_.empty()) addressWorked(gifAddress_);
}

void ClickWebtoButton::OnGifLoadError() {
  world().log("Error Loading GIF");
  if (!gifPlayer) return;
  // Only the cache file the button itself handed over is dropped (so that the next showing
  // fetches it again); an address from the list is never taken for a file to delete.
  if (!gifCacheHanded_.empty() && gifPlayer->fileName == localAddress(gifCacheHanded_))
    removeOwnCacheFile(gifCacheHanded_);
  // The address rests even when the damaged file came from the cache. Once the wait is over, a
  // showing finds no file and downloads it anew.
  gifCacheHanded_.clear();
  if (!gifAddress_.empty())
    addressFailed(gifAddress_, "the GIF cannot be shown (" + gifPlayer->lastError() + ")");
}

void ClickWebtoButton::OnChangeBtnAnim() {
  if (!button || !button->interactable) return;
  // Gives 0, 1 or 2. The value is drawn in every scene, but the animator is told only in scene 0,
  // where awake looked it up.
  AnimationStatus = world().random().range(0, 3);
  if (world().sceneIndex() == 0 && buttonAnim)
    buttonAnim->setInteger("AnimStatus", AnimationStatus);
}

void ClickWebtoButton::OnGameEnd() {
  auto& prefs = world().prefs();
  // Reads at most ten saved promotions, indexes 0 to 9, and stops at the first one without a
  // picture. A missing link becomes empty text and a missing weight 0, so the three lists stay the
  // same length.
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
  // keepOnMenu reads this inactive image as "closed" and keeps menuGroup hidden. showPicture does
  // not switch the image back on, so later rotations leave the button closed.
  if (buttonWebImage) buttonWebImage->object().setActive(false);
  if (gifWindow) gifWindow->setActive(false);
}
