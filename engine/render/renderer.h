#pragma once

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/net/image_codec.h"

namespace lb {

struct PreparedImage;
class TextureStore;

// A picture in memory, straight RGBA.
struct Texture {
  std::string name;
  // A picture made at run time keeps its pixels here. One loaded from a file keeps only its size
  // here (read from the file's header) and its pixels are decoded on its first draw, straight
  // into the premultiplied copy: pictures that are never drawn (off screen, under others, on
  // panels never opened) cost neither the decoding nor the memory.
  ImageRGBA image;
  // The store a loaded picture's file is decoded by; null for pictures made in memory.
  TextureStore* source = nullptr;
  // The renderer's premultiplied copy, made on first draw (the store makes it on load). Code that
  // edits `image` of a texture that was already drawn calls changed() so the copy is made again.
  mutable std::shared_ptr<const PreparedImage> prepared;
  // Counts the changes of the picture, so that a frame drawn from it can tell it is out of date.
  uint64_t version = 0;
  // The store's pass in which the scene last asked for this picture.
  mutable uint64_t wantedInPass = 0;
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

// Loads pictures by name from a folder of PNG files ("<root>/<name>.png"), once each. A file's
// header is read when the picture is asked for; its pixels when it is first drawn.
class TextureStore {
 public:
  explicit TextureStore(std::filesystem::path root);
  ~TextureStore();
  TextureStore(const TextureStore&) = delete;
  TextureStore& operator=(const TextureStore&) = delete;
  // Null (and one error line through the reporter) for a missing picture or one whose header
  // cannot be read.
  const Texture* get(const std::string& name);
  // A picture made at run time (a downloaded promotion, a GIF frame). Putting a name again replaces
  // the picture in place: pointers handed out before stay valid and show the new picture.
  const Texture* put(const std::string& name, ImageRGBA image);
  // Frees the pixels of a picture made at run time; the name draws nothing until it is put again.
  // The texture itself stays, so pointers handed out before stay valid.
  void drop(const std::string& name);
  void setErrorReporter(std::function<void(const std::string&)> report);
  const std::filesystem::path& root() const { return root_; }

  // Starts a pass over the scene (a frame being drawn): the pictures asked for with get() from
  // now on are the ones the scene shows.
  void beginPass() { ++pass_; }
  // The pixels of a picture loaded from a file (`t` from get), ready to draw: decoded on first
  // use and kept while the scene shows it. Once the decoded pictures pass kDecodedBudget bytes,
  // those no image asked for in this pass (a panel that went, a clip's earlier frames) are
  // dropped, the least recently drawn first, to be decoded again if they come back. Pictures of
  // the scene are never dropped, whatever they add up to, so a large scene costs memory rather
  // than decoding every frame. Null, reported once, when the pixels cannot be decoded.
  const PreparedImage* decoded(const Texture& t);
  // Bytes of decoded pixels held now.
  std::size_t decodedBytes() const { return decodedBytes_; }
  static constexpr std::size_t kDecodedBudget = 16u << 20;

 private:
  void forget(const Texture& t);
  std::filesystem::path root_;
  std::unordered_map<std::string, std::unique_ptr<Texture>> loaded_;
  std::unordered_map<std::string, bool> failed_;
  std::function<void(const std::string&)> report_;
  // Loaded pictures whose pixels are decoded, the most recently drawn first, with their bytes.
  struct Decoded {
    const Texture* texture;
    std::size_t bytes;
  };
  std::list<Decoded> recent_;
  std::unordered_map<const Texture*, std::list<Decoded>::iterator> recentIndex_;
  std::unordered_map<const Texture*, bool> undecodable_;
  std::size_t decodedBytes_ = 0;
  uint64_t pass_ = 0;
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
  // Turned and scaled pictures take the plain per-pixel path, straight ones skip no rows and
  // blend every one, and nothing is kept from one draw to the next (what the faster ways must
  // match).
  void setReferencePaths(bool on);
  const ImageRGBA& frame() const;
  // Writes the frame as a PNG file; false (and `error`) on failure.
  bool savePng(const std::filesystem::path& file, std::string* error) const;
  void setErrorReporter(std::function<void(const std::string&)> report);
  void setFontFiles(FontFiles files);
  // Width of one line of text in local units at scale 1 (no wrapping); 0 when no font opens.
  float textWidth(const std::string& utf8, float size, bool bold);
  // Height in local units of a text laid out in a box `boxWidth` wide, broken into lines as it is
  // drawn; `lines` gets how many. 0 when no font opens.
  float textHeight(const std::string& utf8, float size, bool bold, bool outlined, float boxWidth,
                   int* lines = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lb
