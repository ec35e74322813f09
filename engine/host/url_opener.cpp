#include "engine/host/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/world.h"

extern char** environ;

namespace lb {

namespace {

bool startsWithNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// Starts the opener and reaps it in the background so that no finished child is left behind.
bool spawnOpener(const std::string& url, std::string* error) {
  std::string program = "xdg-open";
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) {
    *error = std::strerror(rc);
    return false;
  }
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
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
  if (!spawnOpener(url, &error)) {
    world.log("open-url: cannot start xdg-open: " + error);
    return false;
  }
  return true;
}

}  // namespace lb
