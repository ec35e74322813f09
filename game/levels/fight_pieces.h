#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "game/world/path_lookup.h"

namespace lb {
class Image;
}

// A cut-out figure (or a plate with its label) that the level code switches like one picture,
// by the Image on its root: the listed parts are shown only while that Image is enabled.
class PictureGroup : public lb::Component {
  LB_COMPONENT(PictureGroup)
 public:
  std::vector<lb::Object*> parts;

  void onEnable() override;
  void update() override;

 private:
  void apply();

  // The root's Image, asked for every frame: looked for again only when components or objects
  // were added or removed since.
  const lb::Image* image_ = nullptr;
  uint64_t imageAt_ = ~0ull;
};

// The figure's own arm gives way to the separate arm piece the level code swings: `arm` is
// drawn only while `piece` is switched off.
class ArmSwap : public lb::Component {
  LB_COMPONENT(ArmSwap)
 public:
  lb::Image* arm = nullptr;
  lb::Object* piece = nullptr;

  void onEnable() override;
  void update() override;

 private:
  void apply();
};

// Parts that belong to several switchable objects at once (one hand and circle for the tips
// of both languages): `parts` are shown while any of `sources` is switched on. The sources are
// paths below this object, separated by ';'. A level may destroy one of them (the king's
// look-back figure at the kill), so what they lead to is found again whenever the tree changed.
class FollowShown : public lb::Component {
  LB_COMPONENT(FollowShown)
 public:
  std::string sources;
  std::vector<lb::Object*> parts;

  void onEnable() override;
  void update() override;

 private:
  void apply();

  std::string splitFrom_;           // the sources that `paths_` was split from
  std::vector<std::string> paths_;  // one per source, in order (empty: names nothing)
  std::vector<PathLookup> found_;   // what each path leads to
};

// A strip of street tiles that slides left with the world while the level's walk runs
// (the world strip's pace: a fixed amount per frame) and wraps after `wrap` units.
class FightStreet : public lb::Component {
  LB_COMPONENT(FightStreet)
 public:
  float step = 2;
  float wrap = 2160;

  void update() override;
};
