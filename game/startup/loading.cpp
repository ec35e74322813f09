/*
 * Carries out the start-up steps of the first scene. onEnable passes the promotion address to the
 * host if there is one, while start sets the frame rate, settles the render resolution and then
 * asks for the main scene.
 */
#include "game/startup/loading.h"

#include <cmath>

#include "engine/core/world.h"
#include "game/host/send_to_android.h"
#include "game/startup/game_settings.h"

LB_REGISTER(Loading, lb::Component) {
  b.field("scaleWidth", &Loading::scaleWidth).field("scaleHeight", &Loading::scaleHeight);
}

std::string Loading::promotionListAddress() {
  const std::string& host = GameSettings::promoServer();
  // An empty address tells onEnable to send nothing.
  if (host.empty()) return {};
  return "http://" + host + "/uppic//Home/Index/index/sid/10";
}

void Loading::onEnable() {
  const std::string address = promotionListAddress();
  if (!address.empty()) SendToAndroid::Instance().SendToAndroidWithStringInfo(address);
}

void Loading::start() {
  world().setTargetFrameRate(30);
  setDesignContentScale(720, 1280);
  world().loadScene("SampleScene");
}

void Loading::setDesignContentScale(int _designWidth, int _designHeight) {
  // A size already set, by the template or an earlier call, skips the calculation.
  if (scaleWidth == 0 && scaleHeight == 0) {
    int w = _designWidth;
    int h = _designHeight;
    const int screenW = world().displayWidth();
    const int screenH = world().displayHeight();
    const float d = static_cast<float>(w) / static_cast<float>(h);
    const float s = static_cast<float>(screenW) / static_cast<float>(screenH);
    // Keeps the design size in one direction and extends the other to the screen's shape. A 1440 x
    // 3840 screen has s = 0.375 against d = 0.5625, so h becomes 720 / 0.375 = 1920.
    if (d < s) {
      w = static_cast<int>(std::floor(s * static_cast<float>(h)));
    } else if (d > s) {
      h = static_cast<int>(std::floor(static_cast<float>(w) / s));
    }
    // Only a size narrower than the screen is taken. On a 720 x 1280 screen the ratio is 1, both
    // fields stay 0 and no resolution is requested.
    if (static_cast<float>(w) / static_cast<float>(screenW) < 1.0f) {
      scaleWidth = w;
      scaleHeight = h;
    }
  }
  if (scaleWidth > 0 && scaleHeight > 0) {
    scaleWidth = scaleWidth % 2 == 0 ? scaleWidth + 1 : scaleWidth - 1;
    world().requestResolution(scaleWidth, scaleHeight, true);
  }
}
