#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/net/image_codec.h"

namespace lb::test {

// The whole file as text; empty when it cannot be read.
std::string readText(const std::filesystem::path& file);

// A picture file decoded; nullopt with `*error` saying why when it is missing or does not decode.
std::optional<ImageRGBA> readPng(const std::filesystem::path& file, std::string* error);

}  // namespace lb::test
