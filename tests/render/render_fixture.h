/*
 * Helpers for tests that draw into a small frame and read its pixels back. A test calls start()
 * first to size and clear the frame, then draws, then reads through at(). Googletest builds a new
 * fixture for each test, so frames and collected errors do not carry over.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/renderer.h"

namespace lb::test {

using Rgba = std::array<int, 4>;

// Local units with y up mapped onto a framebuffer `height` pixels tall, one unit a pixel.
inline Affine yUp(int height) {
  // Local y 3 in a frame 8 tall lands on 8 - 3 = 5, the top edge of pixel row 5.
  return {1, 0, 0, -1, 0, static_cast<float>(height)};
}

// A picture from rows of straight RGBA colours, top row first.
inline Texture makeTexture(const std::vector<std::vector<Rgba>>& rows) {
  Texture t;
  t.name = "test";
  t.image.height = static_cast<int>(rows.size());
  t.image.width = static_cast<int>(rows.front().size());
  for (const auto& row : rows) {
    for (const Rgba& p : row) {
      for (int c : p) t.image.pixels.push_back(static_cast<uint8_t>(c));
    }
  }
  return t;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer.setErrorReporter([this](const std::string& m) { errors.push_back(m); });
  }
  void start(int w, int h, Color background = {0, 0, 0, 1}) {
    renderer.resize(w, h);
    renderer.clear(background);
  }
  Rgba at(int x, int y) const {
    const ImageRGBA& f = renderer.frame();
    // Four bytes a pixel, so (2, 1) in a frame 8 wide starts at (8 + 2) * 4 = 40; x and y must lie
    // inside the frame.
    const std::size_t i = (static_cast<std::size_t>(y) * f.width + x) * 4;
    return {f.pixels[i], f.pixels[i + 1], f.pixels[i + 2], f.pixels[i + 3]};
  }
  static bool near(const Rgba& a, const Rgba& b, int tolerance = 1) {
    for (int c = 0; c < 4; ++c) {
      if (std::abs(a[c] - b[c]) > tolerance) return false;
    }
    return true;
  }

  SoftwareRenderer renderer;
  std::vector<std::string> errors;
};

inline std::string str(const Rgba& p) {
  return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
         "," + std::to_string(p[3]) + ")";
}

}  // namespace lb::test
