#pragma once

// The glyph rasteriser under the text layout: a font file opened at a pixel size, which measures
// and draws single lines. The desktop draws with its font library, the web build with a small
// rasteriser that compiles anywhere; the layout above works the same on both.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lb {

// One drawn line: 8-bit coverage, rows top to bottom, `width * height` bytes.
struct GlyphCoverage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> alpha;
};

class FontFace {
 public:
  virtual ~FontFace() = default;
  // False when the face cannot be set to that size (it keeps the old one).
  virtual bool setSize(int px) = 0;
  virtual void setBold(bool bold) = 0;
  // An outline of `px` pixels around every glyph, drawn instead of the glyph (0: none).
  virtual void setOutline(int px) = 0;
  // Pixels from one line's top to the next, and the height of one line.
  virtual int lineSkip() = 0;
  virtual int height() = 0;
  // Width of one line in pixels (0 for an empty line).
  virtual int width(const std::string& utf8) = 0;
  // The line drawn white on nothing; empty when there is nothing to draw.
  virtual GlyphCoverage render(const std::string& utf8) = 0;
};

// Opens a font file (a collection's first face) at `px` pixels; null with `error` set when the
// file cannot be read as a font.
using FontOpener = std::unique_ptr<FontFace> (*)(const std::filesystem::path& file, int px,
                                                 std::string* error);

// The rasteriser of this build.
FontOpener defaultFontOpener();
// Each rasteriser by name, where it is built in (null otherwise): "library" on the desktop,
// "stb" everywhere.
FontOpener fontOpenerNamed(const std::string& name);

std::unique_ptr<FontFace> openStbFontFace(const std::filesystem::path& file, int px,
                                          std::string* error);

}  // namespace lb
