/*
 * Rasterises text through SDL_ttf, and lists the font files and the openers that choose a
 * rasteriser. An opener starts the library on first use, opens the font and hands it to a face
 * that closes it on destruction. The face remembers the size, style and outline last set, so
 * repeating a setting costs nothing. Measuring and rendering use whatever is set at that moment,
 * so the settings must come before the calls that depend on them.
 */
#include "engine/platform/desktop/render/font_ttf.h"

#include "engine/render/renderer.h"

#include <SDL2/SDL_ttf.h>

#include <cstring>

namespace lb {

namespace {

class LibraryFace : public FontFace {
 public:
  LibraryFace(TTF_Font* font, int px) : font_(font), px_(px) {}
  ~LibraryFace() override { TTF_CloseFont(font_); }

  bool setSize(int px) override {
    if (px == px_) return true;
    // Each change empties the font's glyph cache, so only real changes are made.
    if (TTF_SetFontSize(font_, px) != 0) return false;
    // Recorded only once the library has accepted the size, so after a failure the same request is
    // tried again instead of being taken as done.
    px_ = px;
    return true;
  }
  void setBold(bool bold) override {
    if (bold == bold_) return;
    TTF_SetFontStyle(font_, bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
    bold_ = bold;
  }
  void setOutline(int px) override {
    if (px == outline_) return;
    TTF_SetFontOutline(font_, px);
    outline_ = px;
  }
  int lineSkip() override { return TTF_FontLineSkip(font_); }
  int height() override { return TTF_FontHeight(font_); }
  int width(const std::string& utf8) override {
    int w = 0, h = 0;
    if (utf8.empty() || TTF_SizeUTF8(font_, utf8.c_str(), &w, &h) != 0) return 0;
    return w;
  }
  GlyphCoverage render(const std::string& utf8) override {
    GlyphCoverage out;
    if (utf8.empty()) return out;
    // Drawn in opaque white because only the alpha channel is kept: in a blended surface it holds
    // the coverage, and the caller's colour plays no part.
    SDL_Surface* s = TTF_RenderUTF8_Blended(font_, utf8.c_str(), SDL_Color{255, 255, 255, 255});
    if (!s) return out;
    // From here `argb` is either `s` itself or a second surface, which decides whether one or two
    // are freed below.
    SDL_Surface* argb = s->format->format == SDL_PIXELFORMAT_ARGB8888
                            ? s
                            : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb && argb->w > 0 && argb->h > 0) {
      SDL_LockSurface(argb);
      out.width = argb->w;
      out.height = argb->h;
      out.alpha.resize(static_cast<std::size_t>(argb->w) * argb->h);
      for (int y = 0; y < argb->h; ++y) {
        // Rows lie `pitch` bytes apart, which can be more than four times the width.
        const auto* row = reinterpret_cast<const uint8_t*>(argb->pixels) + y * argb->pitch;
        for (int x = 0; x < argb->w; ++x) {
          uint32_t p;
          // Read as one native 32-bit value, so the top byte is alpha on either byte order:
          // 0x80FFFFFF gives a coverage of 128.
          std::memcpy(&p, row + 4 * x, 4);
          out.alpha[static_cast<std::size_t>(y) * argb->w + x] = static_cast<uint8_t>(p >> 24);
        }
      }
      SDL_UnlockSurface(argb);
    }
    if (argb && argb != s) SDL_FreeSurface(argb);
    SDL_FreeSurface(s);
    return out;
  }

 private:
  TTF_Font* font_;
  int px_;
  bool bold_ = false;
  int outline_ = 0;
};

}  // namespace

std::unique_ptr<FontFace> openLibraryFontFace(const std::filesystem::path& file, int px,
                                              std::string* error) {
  // The font library is set up once for the process and never shut down: fonts may outlive any
  // one renderer, and closing a font after TTF_Quit would crash.
  static const bool initialised = TTF_Init() == 0;
  if (!initialised) {
    if (error) *error = std::string("the font library did not start: ") + TTF_GetError();
    return nullptr;
  }
  TTF_Font* font = TTF_OpenFont(file.c_str(), px);
  if (!font) {
    if (error) *error = TTF_GetError();
    return nullptr;
  }
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  return std::make_unique<LibraryFace>(font, px);
}

}  // namespace lb

namespace lb {

// The fonts of the Debian packages the game depends on.
FontFiles FontFiles::system() {
  FontFiles f;
  f.latin = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  f.latinBold = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                 "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  f.cjk = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
           "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"};
  return f;
}

FontOpener defaultFontOpener() {
  return openLibraryFontFace;
}

// An unknown name gives a null opener, so the result must be tested before it is called.
FontOpener fontOpenerNamed(const std::string& name) {
  if (name == "library") return openLibraryFontFace;
  if (name == "stb") return openStbFontFace;
  return nullptr;
}

}  // namespace lb
