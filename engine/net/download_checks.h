#pragma once

// What every downloader does the same way, whatever moves the bytes (the desktop's transfer
// library on its thread, the browser's fetch): which addresses are refused, how a local cache
// file is read, and how a finished download is settled.

#include <filesystem>
#include <string>

#include "engine/net/download.h"

namespace lb {

// Why an address is refused before anything starts; empty when it may be fetched.
std::string refusalOf(const std::string& url);
std::string lowerSchemeOf(const std::string& url);
std::string tooLargeText(std::size_t maxBytes);
// Reads a file:/// address, which must name a file under `fileRoot` (our own cache).
DownloadResult readLocalFile(const std::filesystem::path& fileRoot, uint64_t id,
                             const std::string& url, const DownloadLimits& limits);
// Fills in what came in, runs the after-work of a download that succeeded, and drops the body
// of one that failed.
void settle(DownloadResult& result, const AfterFetch& after);

}  // namespace lb
