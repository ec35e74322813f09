#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/render/renderer.h"

namespace lb {

// The canvas root: keeps its rectangle the size of the canvas for the current render size,
// centred on the world origin. Everything under it is drawn.
class Canvas : public Component {
  LB_COMPONENT(Canvas)
 public:
  void awake() override;
  void update() override;
  void fit();
};

// A picture (or a flat colour when it has none) filling the object's rectangle.
class Image : public Component {
  LB_COMPONENT(Image)
 public:
  std::string sprite;  // picture name; empty: flat colour
  Color color;
  int fillMethod = 0;  // 0 simple, 1 horizontal, 2 vertical, 3 radial 360
  int fillOrigin = 0;
  bool fillClockwise = true;
  float fillAmount = 1;
  bool raycastTarget = true;  // blocks touches to what lies below
  bool preserveAspect = false;
  Vec3 uvOffset;  // texture offset: the picture repeats (x, y)
  Vec3 uvScale{1, 1, 1};
  // A picture made at run time (a downloaded texture); shown instead of `sprite`.
  std::string overrideTexture;
  void setOverride(const std::string& textureName) { overrideTexture = textureName; }
};

class Text : public Component {
  LB_COMPONENT(Text)
 public:
  std::string text;
  float fontSize = 36;
  Color color{0.16f, 0.11f, 0.07f, 1};
  int align = 1;  // 0 left, 1 centre, 2 right
  bool bold = false;
  Color outline{0, 0, 0, 0};
  bool raycastTarget = false;
};

// A clickable area: a press and release over it runs the bound operation
// (`op` of the component `component` on `target`, or on this object when no target is set).
class Button : public Component {
  LB_COMPONENT(Button)
 public:
  bool interactable = true;
  Object* target = nullptr;
  std::string component;
  std::string op;
  std::string arg;
  // Tint of the button's image while it cannot be clicked.
  Color disabledTint{0.6f, 0.6f, 0.6f, 1};
  void click();
};

// Plays a recorded clip: enabling it plays from the start, disabling stops it. The clip is a
// folder of frames ("<clip>/0000.png" ...) drawn over the object's rectangle, or a still picture.
class VideoPlayer : public Component {
  LB_COMPONENT(VideoPlayer)
 public:
  std::string clip;
  float frameRate = 15;
  bool loop = true;
  std::string fallbackSprite;  // shown when the clip does not exist
  // Keeps the clip's shape: its height fills the rectangle's and it is centred across, reaching
  // past the sides of a narrow rectangle (as a scene fitted to the screen height does) and
  // leaving bands at the sides of a wide one. Otherwise the clip is stretched over the rectangle.
  bool fitHeight = false;
  // Keeps the clip's shape and shows all of it: as large as the rectangle holds, centred, and
  // the bands it leaves filled with the colour of the clip's edge beside them, so the clip
  // lies on a mat of its own scene's colours. Takes the place of fitHeight.
  bool fitWhole = false;
  float playTime() const { return playTime_; }
  // The index of the clip's frame drawn now (held at the last one past its end unless it
  // loops), or -1 while the player is off or the clip has no frames.
  int frameShown();
  void onEnable() override;
  void onDisable() override;
  void update() override;
  // The clip's picture at frame `index` (the last frame past its end): the first frame with each
  // later one drawn over it in turn, as the recorder wrote them (a later frame keeps only the
  // pixels that changed). Going on from the frame shown draws only the frames between; going back
  // starts again from the first. Null when the clip has no frames. A frame that cannot be read,
  // or is not the first one's size, is reported once and the replay holds the picture before it.
  const Texture* frameAt(int index);

 private:
  void forgetPicture();
  float playTime_ = 0;
  std::string shownClip_;
  int shown_ = -1;  // the frame `picture_` holds, -1: none
  bool broken_ = false;
  ImageRGBA picture_;
  const Texture* texture_ = nullptr;
};

// Marks what is laid over the scene rather than part of it, such as a caption in the player's
// language: drawn in its place, but left out, with all it holds, of a drawing of the scene alone,
// so a recording of the scene can be shown later with the overlay drawn afresh over it.
class SceneOverlay : public Component {
  LB_COMPONENT(SceneOverlay)
};

// Shows this object's children while `player` shows the frames `from` to `to` of its clip (`to`
// -1: to its end), and hides them otherwise: what a recording left out, drawn over the replay at
// the frames it was shown in.
class VideoCue : public Component {
  LB_COMPONENT(VideoCue)
 public:
  VideoPlayer* player = nullptr;
  int from = 0;
  int to = -1;
  void onEnable() override;
  void update() override;

 private:
  void apply();
};

// Parents first, children in sibling order, as they are drawn.
void collectDrawOrder(World& world, std::vector<Object*>& out);
// What a drawing of the world shows: all of it, or the scene alone, without its buttons, its
// heads-up layers (HudLayer) and its overlays (SceneOverlay), as a recording of the scene wants it.
enum class DrawScope { Everything, SceneOnly };
// Whether the object is left out of a drawing of that scope (it, or an object above it, is a
// button, a heads-up layer or an overlay).
bool leftOut(const Object& o, DrawScope scope);
// Draws the world's canvases into the renderer at the world's render size.
void renderWorld(World& world, SoftwareRenderer& renderer, DrawScope scope = DrawScope::Everything);
// The canvas-unit to pixel map for a render size.
Affine canvasToPixels(const World& world, int width, int height);
// The button a touch at canvas point (x, y) lands on (the topmost touch target and its
// nearest button above it in the tree), or null.
Button* buttonAt(World& world, float x, float y);
// The canvas point at the centre of an object's rectangle.
Vec2 centreOf(const Object& o);
void registerUiClasses();

}  // namespace lb
