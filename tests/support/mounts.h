#pragma once

// Small disks and read-only views for the store's tests, made with mounts: a tmpfs of a given
// size fills up as a real disk does, and a read-only bind mount refuses writes even to root (CI
// runs as root, where file modes refuse nothing). Without root the process first enters a user
// and mount namespace of its own, where it may mount as well.

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace lb::test {

inline bool writeProcFile(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  return static_cast<bool>(out.flush());
}

// True when this process may mount; says why not otherwise.
inline bool mayMount(std::string* why) {
  static const std::string problem = [] {
    if (geteuid() == 0) return std::string();
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return "not root, and no user namespace: " +
             std::error_code(errno, std::generic_category()).message();
    }
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return std::string("cannot map this user into its own namespace");
    }
    return std::string();
  }();
  *why = problem;
  return problem.empty();
}

// A mount that is taken away again when the object goes.
class Mount {
 public:
  explicit Mount(std::filesystem::path at) : at_(std::move(at)) {}
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() { umount2(at_.c_str(), MNT_DETACH); }
  const std::filesystem::path& path() const { return at_; }

 private:
  std::filesystem::path at_;
};

// A disk of `bytes` at the folder `at` (made if missing).
inline std::unique_ptr<Mount> smallDisk(const std::filesystem::path& at, size_t bytes,
                                        std::string* why) {
  if (!mayMount(why)) return nullptr;
  std::filesystem::create_directories(at);
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    *why = "cannot mount a tmpfs: " + std::error_code(errno, std::generic_category()).message();
    return nullptr;
  }
  return std::make_unique<Mount>(at);
}

// `path` (a file or a folder) seen read-only at the same place until the object goes.
inline std::unique_ptr<Mount> readOnlyView(const std::filesystem::path& path, std::string* why) {
  if (!mayMount(why)) return nullptr;
  if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    *why = "cannot bind " + path.string() + ": " +
           std::error_code(errno, std::generic_category()).message();
    return nullptr;
  }
  auto view = std::make_unique<Mount>(path);
  if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    *why = "cannot make " + path.string() +
           " read-only: " + std::error_code(errno, std::generic_category()).message();
    return nullptr;
  }
  return view;
}

// Fills the disk of `folder` with a file until `keepFree` bytes are left (0: until it is full).
inline void fillDisk(const std::filesystem::path& file, size_t keepFree) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  for (;;) {
    const auto space = std::filesystem::space(file.parent_path());
    if (space.available <= keepFree) break;
    const size_t n = std::min<size_t>(block.size(), space.available - keepFree);
    if (::write(fd, block.data(), n) <= 0) break;
  }
  ::close(fd);
}

}  // namespace lb::test
