#pragma once

// The single-file decoders built once for the engine (stb_image for PNG, JPEG and GIF,
// stb_image_write for PNG), behind plain functions so that no other file sees their macros.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lb::stb {

// Straight RGBA of a still picture; false with a reason when the bytes are no such picture.
bool info(std::span<const uint8_t> bytes, int* width, int* height);
bool decodeRgba(std::span<const uint8_t> bytes, int* width, int* height, std::vector<uint8_t>* out,
                std::string* error);
// Every frame of an animated GIF composited at the logical screen size, one after another,
// with each frame's delay in milliseconds.
bool decodeGif(std::span<const uint8_t> bytes, int* width, int* height, int* frames,
               std::vector<uint8_t>* out, std::vector<int>* delaysMs, std::string* error);
std::vector<uint8_t> encodePng(int width, int height, const uint8_t* rgba);

}  // namespace lb::stb
