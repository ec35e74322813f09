#pragma once

// Text for the software renderer: fonts through the glyph rasteriser of the build (font_face.h),
// line breaking, and a bounded cache of rendered lines so that a text that stays the same costs
// only its blending.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/font_face.h"
#include "engine/render/pixel_ops.h"
#include "engine/render/renderer.h"

namespace lb {

class TextEngine {
 public:
  // One laid-out line: its picture (white, premultiplied coverage, tinted when drawn), the same
  // line drawn with an outline (larger by the outline width on every side) and its width in pixels.
  struct Line {
    std::string text;
    std::shared_ptr<const PreparedImage> fill;
    std::shared_ptr<const PreparedImage> outline;
    int width = 0;
  };
  struct Block {
    std::vector<Line> lines;
    int lineSkip = 0;  // pixels from one line's top to the next
    int height = 0;    // pixels from the first line's top to the last line's bottom
    std::size_t bytes = 0;
  };

  explicit TextEngine(std::function<void(const std::string&)> report,
                      FontOpener opener = defaultFontOpener());
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  void setFonts(FontFiles files);
  // Where lines break: between the pieces that fit in `wrapPx` (0: no wrapping) when measured at
  // a font of `px` pixels. A text laid out in its own units and drawn at another pixel size
  // breaks at a size of its units, so that it keeps its lines at every scale: rounding and
  // hinting make widths at small pixel sizes grow faster than the box does.
  struct Breaking {
    int px = 0;
    int wrapPx = 0;
  };
  // The text broken into lines as `breaking` says, then drawn at a font of `px` pixels; null
  // when no font opens (reported once per kind of font).
  std::shared_ptr<const Block> layout(const std::string& utf8, int px, bool bold, int outlinePx,
                                      Breaking breaking);
  // The text broken into lines no wider than `wrapPx` (0: no wrapping), outline included, at a
  // font of `px` pixels.
  std::shared_ptr<const Block> layout(const std::string& utf8, int px, bool bold, int outlinePx,
                                      int wrapPx);
  // Width in pixels of one line of text; -1 when no font opens.
  int width(const std::string& utf8, int px, bool bold);

  // Cache limits: rendered lines are dropped, least recently used first, past these.
  static constexpr std::size_t kMaxBytes = 48u << 20;
  static constexpr std::size_t kMaxBlocks = 4096;

  // How many times a font file was opened (each file is opened once, whatever sizes it is used at).
  int fontOpens() const { return fontOpens_; }

 private:
  enum Kind { Latin, LatinBold, Cjk, CjkBold, KindCount };
  FontFace* font(Kind kind, int px, int outlinePx);
  static Kind kindFor(const std::string& utf8, bool bold);
  std::vector<std::string> breakLines(FontFace* font, const std::string& utf8, int wrapPx);
  std::shared_ptr<const PreparedImage> renderLine(FontFace* font, const std::string& line);
  void dropFonts();

  std::function<void(const std::string&)> report_;
  FontOpener opener_;
  FontFiles files_;
  // Per kind: the index of the file that opened (-1: not tried yet, -2: none opens).
  int chosen_[KindCount] = {-1, -1, -1, -1};

  // One open font per list of files, set to the size, outline and style of its latest use:
  // switching those is cheap, opening and reading a font file is not.
  struct OpenFont {
    std::unique_ptr<FontFace> font;
    int px = 0, outlinePx = 0;
    bool bold = false;
  };
  OpenFont open_[3];
  int fontOpens_ = 0;

  struct BlockEntry {
    std::string key;
    std::shared_ptr<const Block> block;
  };
  std::list<BlockEntry> blocks_;
  std::unordered_map<std::string, std::list<BlockEntry>::iterator> blockIndex_;
  std::size_t blockBytes_ = 0;
};

}  // namespace lb
