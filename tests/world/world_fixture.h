#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_lib/desktop_host.h"
#include "engine/core/object.h"
#include "engine/core/statics.h"
#include "engine/core/world.h"
#include "game/startup/game.h"
#include "tests/support/trace.h"

namespace worldtest {

using Trace = lb::test::TraceLog;

// The main scene as the game loads it, with the menu panel taken away and the promotion button
// switched off so nothing but the permanent objects acts on the world.
class MainScene : public ::testing::Test {
 protected:
  explicit MainScene(bool deterministic = true) {
    lookback::registerGameClasses();
    lookback::resetGameStatics();
    lb::WorldSettings s;
    s.resourceDir = LOOKBACK_BINARY_DIR "/resources";
    s.deterministic = deterministic;
    world_ = std::make_unique<lb::World>(s);
    world_->setTraceSink(&trace);
    world_->setHost(&host_);
    lookback::installGameSounds(*world_);
  }
  void SetUp() override {
    w().loadScene("SampleScene");
    ASSERT_NE(w().find("/Canvas"), nullptr) << "the main scene did not load";
    if (lb::Object* menu = w().find("/Canvas/UIStart")) w().destroy(menu);
    // The promotion button has nothing to do with the world; switched off it stays quiet (and
    // its removal at shutdown, which touches its already removed picture player, is avoided).
    if (lb::Object* promo = w().find("/Canvas/WebButton")) promo->setActive(false);
    w().runFrame();
    // The flags start again from their first values; the singletons the permanent objects set
    // when they woke stay.
    lb::Statics::get().resetAll();
    trace.clear();
  }
  ~MainScene() override {
    world_->shutdown();
    lookback::resetGameStatics();
  }

  lb::World& w() { return *world_; }
  lb::Object* at(const std::string& path) {
    lb::Object* o = w().find(path);
    if (!o) ADD_FAILURE() << "no object at " << path;
    return o;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) w().runFrame();
  }

  Trace trace;

 private:
  lb::DesktopHost host_{[this] { return world_.get(); }};
  std::unique_ptr<lb::World> world_;
};

}  // namespace worldtest
