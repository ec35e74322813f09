// The web build draws text with the rasteriser that compiles anywhere, from the fonts packed
// with the page: a Latin font and the Chinese font cut down to the characters the game uses.

#include "engine/render/font_face.h"
#include "engine/render/renderer.h"

namespace lb {

FontFiles FontFiles::system() {
  FontFiles f;
  f.latin = {"/resources/fonts/latin.ttf"};
  f.latinBold = {"/resources/fonts/latin-bold.ttf", "/resources/fonts/latin.ttf"};
  f.cjk = {"/resources/fonts/cjk.ttf"};
  return f;
}

FontOpener defaultFontOpener() {
  return openStbFontFace;
}

FontOpener fontOpenerNamed(const std::string& name) {
  return name == "stb" ? openStbFontFace : nullptr;
}

}  // namespace lb
