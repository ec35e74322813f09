#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace lb {

// Writes `bytes` to `file` whole or not at all: they go to a temporary file beside it
// (FILE.part), which is made afresh for this write and opened without following a link, and
// which then takes the file's place. Whatever stood at FILE.part before (a leftover, or a link
// someone placed there) is removed, never written through. False with `error` saying why.
bool writeFileWhole(const std::filesystem::path& file, std::span<const uint8_t> bytes,
                    std::string* error);

}  // namespace lb
