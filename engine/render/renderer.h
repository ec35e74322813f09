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
  void changed() { prepared.reset(); }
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
  void resize(int width, int height);
  void clear(Color color);
  void draw(const ImageDraw& d);
  void draw(const TextDraw& d);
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
