/*
 * Reads test files whole and in binary mode, so their bytes arrive unchanged. A picture that
 * cannot be opened is reported before decoding is tried; the decoder writes its own failures to
 * the same `error`.
 */
#include "tests/support/files.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace lb::test {

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::optional<ImageRGBA> readPng(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "missing " + file.string();
    return std::nullopt;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  return decodeImage(bytes, error);
}

}  // namespace lb::test
