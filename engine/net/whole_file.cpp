#include "engine/net/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace lb {

namespace {

// Creates the temporary file for this write only: never an existing file, never through a link.
int createFresh(const std::filesystem::path& part) {
  return ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool writeFileWhole(const std::filesystem::path& file, std::span<const uint8_t> bytes,
                    std::string* error) {
  const std::filesystem::path part = file.string() + ".part";
  int fd = createFresh(part);
  if (fd < 0 && errno == EEXIST) {
    // A leftover of a write that never ended, or something placed there: unlinking removes the
    // entry itself (a link, not what it points at). One more try; a second one in the way means
    // someone keeps placing it, and the write is given up.
    ::unlink(part.c_str());
    fd = createFresh(part);
  }
  if (fd < 0) {
    *error = "cannot create " + part.string() + ": " + std::strerror(errno);
    return false;
  }
  const bool written = writeAll(fd, bytes);
  const int writeErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    *error = "cannot write " + part.string() + ": " + std::strerror(written ? errno : writeErrno);
    ::unlink(part.c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
  if (ec) {
    *error = "cannot rename " + part.string() + ": " + ec.message();
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

}  // namespace lb
