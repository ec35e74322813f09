#pragma once

#include <filesystem>
#include <string>

namespace lb::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// helper goes away.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `text` to `rel` inside the folder, making the folders on the way; returns the file.
  std::filesystem::path write(const std::string& rel, const std::string& text) const;

  const std::filesystem::path path;
};

}  // namespace lb::test
