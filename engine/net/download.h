#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lb {

struct DownloadLimits {
  double connectSeconds = 5.0;
  double totalSeconds = 15.0;
  std::size_t maxBytes = 8u << 20;
};

struct DownloadResult {
  uint64_t id = 0;
  std::string url;
  int status = 0;              // HTTP status, 200 for a file read, 0 when nothing was answered
  std::vector<uint8_t> bytes;  // empty on error
  std::string error;           // empty when the download succeeded
  bool ok() const { return error.empty(); }
};

// Runs downloads on a worker thread; results are collected on the main thread with poll().
// Accepts http and https, and file:/// only for files inside `fileRoot` (our own cache).
// Redirects are followed only to http and https. A status other than 2xx is an error.
class Downloader {
 public:
  explicit Downloader(std::filesystem::path fileRoot);
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Starts a download and returns its id (never 0). A refused address still gets an id and
  // reports its error through poll().
  uint64_t start(const std::string& url, const DownloadLimits& limits = {});
  // Finished downloads, in the order they finished.
  std::vector<DownloadResult> poll();
  // Blocks until every started download has finished (deterministic runs use this).
  void waitIdle();
  std::size_t inFlight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lb
