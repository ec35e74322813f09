/*
 * Vets a link, records it in the world's trace and hands it to the platform. The trace entry comes
 * before the check, so a refused link shows up as well, and a deterministic world stops after the
 * check and reports success.
 */
#include "engine/host/url_opener.h"

#include <cctype>
#include <cstring>

#include "engine/core/world.h"

namespace lb {

namespace {

// The prefix must be given in lower case, as only the characters of s are folded.
bool startsWithNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool isOpenableUrl(const std::string& url) {
  std::size_t rest = 0;
  if (startsWithNoCase(url, "https://"))
    rest = 8;
  else if (startsWithNoCase(url, "http://"))
    rest = 7;
  else
    return false;
  if (url.size() <= rest) return false;
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool openUrl(World& world, const std::string& url) {
  world.trace("open-url", {{"url", url}});
  if (!isOpenableUrl(url)) {
    world.log("open-url refused (only http and https links are opened): " + url);
    return false;
  }
  if (world.settings().deterministic) return true;
  std::string error;
  if (!launchUrl(url, &error)) {
    world.log("open-url: " + error);
    return false;
  }
  return true;
}

}  // namespace lb
