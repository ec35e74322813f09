#pragma once

#include <string>

#include "engine/core/component.h"

namespace lb {
class Object;
}

// A picture board of the cast and the backdrops: its child "Stages" holds one object per stage
// (a figure, a line-up, a backdrop), and one stage is shown at a time. Scripts and the art
// review drive it by name, so every figure can be looked at in every pose.
class Gallery : public lb::Component {
  LB_COMPONENT(Gallery)
 public:
  std::string shown;  // the stage on view

  // "STAGE [STATE]": shows that stage alone and starts every animator in it at STATE.
  void Show(const std::string& text);
  // The stage after the one on view (wrapping round), as it first appears.
  void Next();
  // "0".."9": the king's aging overlay of that stage on every king of the board (0: none).
  void Age(const std::string& text);
  // "on" / "off": the king's white hair and eyebrows.
  void WhiteHair(const std::string& text);

  void awake() override;

 private:
  lb::Object* stages() const;
  void showStage(lb::Object& stage);
};

// Sits beside an animator on a gallery figure and receives its clip events, so walking figures
// keep count of their steps instead of calling into game code that is not there.
class GalleryFigure : public lb::Component {
  LB_COMPONENT(GalleryFigure)
 public:
  int steps = 0;
  void Walk() { ++steps; }
};
