#pragma once

#include "engine/render/font_face.h"

namespace lb {

// The desktop's rasteriser: the font library of the window toolkit (no display needed).
std::unique_ptr<FontFace> openLibraryFontFace(const std::filesystem::path& file, int px,
                                              std::string* error);

}  // namespace lb
