#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/ui/ui.h"

namespace lb {

class World;

// One thing a frame of the world draws, with what identifies it from frame to frame.
struct DrawItem {
  enum class Kind { Image, Text };
  Kind kind = Kind::Image;
  const void* owner = nullptr;  // the object drawing it
  int slot = 0;                 // which of the object's drawings (picture, video, text)
  ImageDraw image;
  TextDraw text;
  // What the texture looked like when drawn: TextureStore::put changes a picture in place.
  uint64_t textureVersion = 0;
  int textureWidth = 0, textureHeight = 0;
  PixelBox box;  // every pixel it may change

  // Draws exactly the same pixels as `o` onto the same pixels below.
  bool sameAs(const DrawItem& o) const;
};

// The frame size the world is drawn at.
void renderSize(const World& world, int* width, int* height);
// The world's draws in drawing order for a frame of the renderer's size (the canvases, as
// renderWorld draws them), with their pixel boxes.
void collectDraws(World& world, SoftwareRenderer& renderer, std::vector<DrawItem>& out,
                  DrawScope scope = DrawScope::Everything);
// Draws the items over `box` from a black background: from the last item that hides all of the
// box (everything before it cannot show), or from a clear when none does.
void drawItems(SoftwareRenderer& renderer, const std::vector<DrawItem>& items, const PixelBox& box);

// Keeps a renderer's frame showing the world, redrawing only the pixels whose draws changed
// since the last paint: the boxes of the draws that came, went, moved or changed (and of those
// whose order changed), merged into a few rectangles. The frame it leaves equals renderWorld's
// byte for byte, as long as nothing else draws into that renderer between paints.
class FramePainter {
 public:
  // Brings the frame up to date; returns the rectangles redrawn (empty when nothing changed).
  const std::vector<PixelBox>& paint(World& world, SoftwareRenderer& renderer);
  // The next paint redraws the whole frame (after drawing into the renderer another way).
  void invalidate() { valid_ = false; }

  // Beyond this share of the frame, one full redraw is cheaper than the pieces.
  static constexpr double kFullShare = 0.6;
  // At most this many rectangles: more are merged.
  static constexpr std::size_t kMaxBoxes = 6;

 private:
  std::vector<DrawItem> previous_, current_;
  std::vector<PixelBox> damage_;
  bool valid_ = false;
  int width_ = 0, height_ = 0;
};

// Merges overlapping boxes, and the closest ones while there are more than `maxBoxes`.
void mergeBoxes(std::vector<PixelBox>& boxes, std::size_t maxBoxes);

}  // namespace lb
