#pragma once

// Copies the canvas frame into a window's own pixels on the processor, scaled to the letterbox
// with smooth (bilinear) filtering, one changed rectangle at a time. Used where there is no
// graphics card to do it, so the frame reaches the screen without a software graphics driver.

#include <cstdint>
#include <vector>

#include "engine/backend/sdl/sdl_window.h"
#include "engine/net/image_codec.h"
#include "engine/render/pixel_ops.h"

namespace lb {

// Where the red, green and blue bytes go in a 32-bit window pixel, and the bits that are set
// in every pixel (an alpha channel, shown opaque).
struct PixelLayout {
  int redShift = 0, greenShift = 8, blueShift = 16;
  uint32_t alwaysSet = 0;
  friend bool operator==(PixelLayout, PixelLayout) = default;
};

class FrameScaler {
 public:
  // The window pixels inside `target` (where the whole frame is shown) whose colour may depend on
  // the frame pixels of `changed`; empty when none do.
  static PixelRect affected(PixelSize frame, PixelRect target, PixelRect changed);

  // Writes the window pixels of `only` (cut to `target`) from `frame` shown at `target`: every
  // pixel comes out the same whichever rectangles it is drawn in. `dst` is the window's first
  // pixel, `pitch` the bytes from one row to the next. The frame's alpha is ignored (the canvas is
  // opaque).
  void scale(const ImageRGBA& frame, PixelRect target, PixelRect only, uint8_t* dst, int pitch,
             PixelLayout layout);

 private:
  // Per window column of the target: the left frame column and the weight 0..256 of the one to
  // its right; the same for rows. Kept while the sizes stay the same.
  void prepare(PixelSize frame, PixelRect target);
  PixelSize frameSize_;
  PixelRect target_;
  std::vector<int32_t> column_, row_;
  std::vector<uint16_t> columnWeight_, rowWeight_;
  std::vector<px::Weight> packedWeight_;  // columnWeight_ as the vector code takes it
  std::vector<uint32_t> blended_;         // one row of the frame blended between two rows
};

}  // namespace lb
