/*
 * Holds the parts of a download that need no network: judging an address, reading a local file and
 * finishing a result. refusalOf() accepts or refuses an address by its scheme, and readLocalFile()
 * serves file addresses from below one root folder. settle() runs the caller's follow-up step on a
 * fetched result and empties the result if it failed. Problems are reported as text, in the return
 * value or in the result's error.
 */
#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <system_error>

#include "engine/net/download.h"
#include "engine/net/download_checks.h"

namespace lb {

namespace {

std::string lowerScheme(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
  // tolower() is undefined for negative values, so a char above 0x7F must pass through unsigned
  // char first.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// File addresses may carry percent escapes; a bad escape or an escaped NUL makes no path.
std::optional<std::string> percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both hex digits must be present, so a text ending in "%4" is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    // For example, "%2F" gives 2 * 16 + 15 = 47, a slash. Decoded slashes and dots therefore count
    // as path parts when the root check runs.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// Both paths are canonical; `path` is inside when it starts with all of root's components and
// has more (so a sibling folder whose name merely begins with the root's name is not inside).
bool isInside(const std::filesystem::path& path, std::filesystem::path root) {
  if (!root.has_filename()) root = root.parent_path();  // drop a trailing separator
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  // Reaching the end here means path is the root itself, which does not count as inside.
  return p != path.end();
}

}  // namespace

std::string lowerSchemeOf(const std::string& url) {
  return lowerScheme(url);
}

std::string tooLargeText(std::size_t maxBytes) {
  return "download larger than " + std::to_string(maxBytes) + " bytes";
}

std::string refusalOf(const std::string& url) {
  const std::string scheme = lowerScheme(url);
  // The scheme is a prefix of url, so this offset is always within the string. An address without
  // a colon has an empty scheme and is refused below.
  const bool hasSlashes = url.compare(scheme.size(), 3, "://") == 0;
  if (!hasSlashes || (scheme != "http" && scheme != "https" && scheme != "file"))
    return "only http, https and local file addresses are allowed: " + url;
  if (url.find('\0') != std::string::npos) return "address contains a NUL byte";
  return {};
}

void settle(DownloadResult& result, const AfterFetch& after) {
  // Both fields are recorded before the follow-up runs, since it may change the bytes or turn the
  // result into a failure. They then still describe the fetch itself.
  result.fetched = result.bytes.size();
  result.transferred = result.ok();
  if (result.ok() && after) after(result);
  if (!result.ok()) {
    result.bytes.clear();
    result.picture.reset();
  }
}

DownloadResult readLocalFile(const std::filesystem::path& fileRoot, uint64_t id,
                             const std::string& url, const DownloadLimits& limits) {
  DownloadResult result;
  result.id = id;
  result.url = url;
  constexpr std::string_view prefix = "file://";
  const std::string rest = url.substr(prefix.size());
  if (rest.empty() || rest[0] != '/') {
    result.error = "file address must be file:/// followed by a local path: " + url;
    return result;
  }
  const auto decoded = percentDecode(rest);
  if (!decoded) {
    result.error = "bad escape in file address: " + url;
    return result;
  }
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(fileRoot, ec);
  // An empty root has no components, and isInside() would then accept any path.
  if (ec || fileRoot.empty()) {
    result.error = "no local file root for " + url;
    return result;
  }
  // Resolving ".." and symbolic links comes before the comparison, so the real location is judged.
  // The weak form accepts a path that does not exist, which leaves a missing file to the check
  // below.
  const auto target = std::filesystem::weakly_canonical(std::filesystem::path(*decoded), ec);
  if (ec || !isInside(target, root)) {
    result.error = "file address outside the local file root refused: " + url;
    return result;
  }
  if (!std::filesystem::is_regular_file(target, ec)) {
    result.error = "no such file: " + target.string();
    return result;
  }
  const auto size = std::filesystem::file_size(target, ec);
  if (ec) {
    result.error = "cannot read " + target.string() + ": " + ec.message();
    return result;
  }
  // Checked before the buffer is allocated; a file of exactly maxBytes is still accepted.
  if (size > limits.maxBytes) {
    result.error = tooLargeText(limits.maxBytes);
    return result;
  }
  std::ifstream in(target, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    result.error = "cannot read " + target.string();
    return result;
  }
  // 200 is HTTP's success status, so a local read carries the same code as a successful web fetch.
  result.status = 200;
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace lb
