/*
 * Tracks awaited files by normalised path, with a count per parent folder that expect and arrived
 * keep in step, so awaitedIn needs no scan. Wanted paths gather in a set until takeWanted empties
 * it.
 */
#include "engine/render/arriving_files.h"

namespace lb {

namespace {

// Purely lexical, without touching the disk: "a/./b/../c.png" becomes "a/c.png".
std::string key(const std::filesystem::path& p) {
  return p.lexically_normal().generic_string();
}

}  // namespace

ArrivingFiles& ArrivingFiles::instance() {
  static ArrivingFiles files;
  return files;
}

void ArrivingFiles::expect(const std::filesystem::path& file, Picture size) {
  // Only a new file raises the folder's count; expecting it again just replaces its size.
  if (files_.insert_or_assign(key(file), size).second) ++folders_[key(file.parent_path())];
}

void ArrivingFiles::arrived(const std::filesystem::path& file) {
  if (files_.erase(key(file)) == 0) return;
  const auto folder = folders_.find(key(file.parent_path()));
  if (folder != folders_.end() && --folder->second <= 0) folders_.erase(folder);
}

std::optional<ArrivingFiles::Picture> ArrivingFiles::awaited(
    const std::filesystem::path& file) const {
  if (files_.empty()) return std::nullopt;
  const auto it = files_.find(key(file));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

// A trailing separator survives normalisation, so pass the folder without one to match the parent
// path counted.
int ArrivingFiles::awaitedIn(const std::filesystem::path& folder) const {
  const auto it = folders_.find(key(folder));
  return it == folders_.end() ? 0 : it->second;
}

void ArrivingFiles::want(const std::filesystem::path& file) {
  wanted_.insert(key(file));
}

std::vector<std::string> ArrivingFiles::takeWanted() {
  std::vector<std::string> out;
  for (const auto& f : wanted_)
    if (files_.count(f)) out.push_back(f);
  wanted_.clear();
  return out;
}

}  // namespace lb
