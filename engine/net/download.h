#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/image_codec.h"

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
  std::size_t fetched = 0;     // how many bytes came in, whatever AfterFetch made of them
  bool transferred = false;    // the transfer itself succeeded (an error then came from AfterFetch)
  std::string error;           // empty when the download succeeded
  // Set by work done on the download thread (see AfterFetch), such as decoding a picture.
  std::optional<ImageRGBA> picture;
  bool ok() const { return error.empty(); }
};

// Work on a download's result that must not hold up a frame (decoding or encoding a picture):
// it runs on the download thread once the bytes are in, only for a download that succeeded, and
// may change the bytes, set `picture`, or set `error` to make the download fail. It must not
// touch anything of the main thread.
using AfterFetch = std::function<void(DownloadResult&)>;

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
  uint64_t start(const std::string& url, const DownloadLimits& limits = {}, AfterFetch after = {});
  // Finished downloads, in the order they finished.
  std::vector<DownloadResult> poll();
  // Blocks until every started download has finished (deterministic runs use this).
  void waitIdle();
  std::size_t inFlight() const;
  // Whether AfterFetch work runs beside the main thread (on the download worker), or on the
  // main thread itself where the platform has no other thread (the web build).
  static bool worksOffMainThread();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lb
