#pragma once

// Resource files that are known but not here yet: a page fetches most of its resources after
// its first frame. A picture's size is known before its pixels, so a scene is laid out as
// usual; a frame that would draw a file still on its way says so (wanted), and the frame loop
// holds the game until it has arrived. On the desktop nothing is ever awaited.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace lb {

class ArrivingFiles {
 public:
  struct Picture {
    int width = 0, height = 0;
  };
  static ArrivingFiles& instance();

  void expect(const std::filesystem::path& file, Picture size);
  void arrived(const std::filesystem::path& file);
  // The size of a picture still on its way; nothing when the file is not awaited.
  std::optional<Picture> awaited(const std::filesystem::path& file) const;
  // How many files of the folder (a clip's frames) are still on their way.
  int awaitedIn(const std::filesystem::path& folder) const;
  bool anyAwaited() const { return files_.size() > 0; }

  // A frame needed a file still on its way.
  void want(const std::filesystem::path& file);
  // The files wanted since the last call; those that arrived meanwhile are left out.
  std::vector<std::string> takeWanted();

 private:
  std::unordered_map<std::string, Picture> files_;
  std::unordered_map<std::string, int> folders_;
  std::set<std::string> wanted_;
};

}  // namespace lb
