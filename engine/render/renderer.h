#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/net/image_codec.h"

namespace lb {

struct PreparedImage;

// A picture in memory, straight RGBA.
struct Texture {
  std::string name;
  ImageRGBA image;
  // The renderer's premultiplied copy, made on first draw (the store makes it on load). Code that
  // edits `image` of a texture that was already drawn calls changed() so the copy is made again.
  mutable std::shared_ptr<const PreparedImage> prepared;
  // Counts the changes of the picture, so that a frame drawn from it can tell it is out of date.
  uint64_t version = 0;
  void changed() {
    prepared.reset();
    ++version;
  }
};

// A rectangle of framebuffer pixels: columns [x0, x1), rows [y0, y1).
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
  bool contains(const PixelBox& o) const {
    return o.empty() || (o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1);
  }
  bool overlaps(const PixelBox& o) const {
    return !empty() && !o.empty() && o.x0 < x1 && x0 < o.x1 && o.y0 < y1 && y0 < o.y1;
  }
  // The smallest box holding both (an empty one adds nothing).
  PixelBox united(const PixelBox& o) const;
  PixelBox intersected(const PixelBox& o) const;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

enum class FillMethod { Simple, Horizontal, Vertical, Radial360 };

// One picture (or flat colour rectangle) to draw. The rectangle [x0,x1] x [y0,y1] is in the
// object's local units with y pointing up; `toPixels` maps those units to framebuffer pixels
// (y pointing down), rotation and scale included.
struct ImageDraw {
  const Texture* texture = nullptr;  // null: a flat colour rectangle
  Affine toPixels;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Color color;
  FillMethod fill = FillMethod::Simple;
  int fillOrigin = 0;     // Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top.
                          // Radial360: 0 bottom, 1 right, 2 top, 3 left.
  bool clockwise = true;  // Radial360 only
  float fillAmount = 1.0f;
  Vec2 uvOffset;  // texture offset in texture widths/heights; the picture repeats
  Vec2 uvScale{1, 1};
};

enum class TextAlign { Left, Center, Right };

struct TextDraw {
  std::string utf8;
  float size = 32;  // in local units; `toPixels` scales it
  Color color;
  TextAlign align = TextAlign::Center;
  bool bold = false;
  Color outline{0, 0, 0, 0};  // alpha 0: no outline
  Affine toPixels;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box the text is laid out in, local units, y up
};

// Loads pictures by name from a folder of PNG files ("<root>/<name>.png"), once each.
class TextureStore {
 public:
  explicit TextureStore(std::filesystem::path root);
  // Null (and one error line through the reporter) for a missing or broken picture.
  const Texture* get(const std::string& name);
  // A picture made at run time (a downloaded promotion, a GIF frame). Putting a name again replaces
  // the picture in place: pointers handed out before stay valid and show the new picture.
  const Texture* put(const std::string& name, ImageRGBA image);
  // Frees the pixels of a picture made at run time; the name draws nothing until it is put again.
  // The texture itself stays, so pointers handed out before stay valid.
  void drop(const std::string& name);
  void setErrorReporter(std::function<void(const std::string&)> report);
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::unordered_map<std::string, std::unique_ptr<Texture>> loaded_;
  std::unordered_map<std::string, bool> failed_;
  std::function<void(const std::string&)> report_;
};

// The font files tried in order for each kind of text; the first that opens is used.
struct FontFiles {
  std::vector<std::filesystem::path> latin;
  std::vector<std::filesystem::path> latinBold;
  std::vector<std::filesystem::path> cjk;  // used for any text with a non-ASCII character
  static FontFiles system();
};

// Draws into an RGBA framebuffer on the CPU: the window and the screenshots use the same code,
// so a screenshot is exactly what the window shows.
class SoftwareRenderer {
 public:
  SoftwareRenderer();
  ~SoftwareRenderer();
  // A new frame of that size, all clear; the clip is the whole frame again.
  void resize(int width, int height);
  void clear(Color color);
  void draw(const ImageDraw& d);
  void draw(const TextDraw& d);
  // Later clears and draws change only the pixels inside `box` (cut to the frame), exactly as
  // they would be without the clip; clearClip() makes it the whole frame again.
  void setClip(const PixelBox& box);
  void clearClip();
  // A box holding every pixel the draw would change (empty: it changes none), cut to the frame.
  PixelBox bounds(const ImageDraw& d);
  PixelBox bounds(const TextDraw& d);
  // True when the draw makes every pixel of `box` opaque in its own colour, whatever was there:
  // what was drawn below it there cannot show.
  bool covers(const ImageDraw& d, const PixelBox& box);
  // Turned and scaled pictures take the plain per-pixel path (what the faster one must match).
  void setReferencePaths(bool on);
  const ImageRGBA& frame() const;
  // Writes the frame as a PNG file; false (and `error`) on failure.
  bool savePng(const std::filesystem::path& file, std::string* error) const;
  void setErrorReporter(std::function<void(const std::string&)> report);
  void setFontFiles(FontFiles files);
  // Width of one line of text in local units at scale 1 (no wrapping); 0 when no font opens.
  float textWidth(const std::string& utf8, float size, bool bold);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lb
