// Downloads in the web build: the browser's fetch, which runs beside the page's only thread and
// calls back on it. The same addresses are refused, the same limits hold and local cache files
// are read the same way as on the desktop.

#include <emscripten/fetch.h>

#include <cstring>
#include <map>

#include "engine/net/download.h"
#include "engine/net/download_checks.h"

namespace lb {

struct Downloader::Impl {
  struct Pending {
    std::string url;
    DownloadLimits limits;
    AfterFetch after;
    bool tooLarge = false;
  };
  // What a fetch carries back: whose it is and which download. A fetch that finishes after its
  // downloader is gone finds `alive` expired and only cleans up.
  struct Ticket {
    Impl* impl;
    std::weak_ptr<bool> alive;
    uint64_t id;
  };
  std::filesystem::path fileRoot;
  std::map<uint64_t, Pending> pending;
  std::vector<DownloadResult> done;
  uint64_t nextId = 1;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void finished(uint64_t id, emscripten_fetch_t* fetch, bool transferred) {
    auto it = pending.find(id);
    if (it == pending.end()) return;
    Pending p = std::move(it->second);
    pending.erase(it);
    DownloadResult result;
    result.id = id;
    result.url = p.url;
    result.status = fetch->status;
    const std::size_t size = static_cast<std::size_t>(fetch->numBytes);
    if (p.tooLarge || size > p.limits.maxBytes) {
      result.error = tooLargeText(p.limits.maxBytes);
    } else if (!transferred && fetch->status == 0) {
      result.error = "the browser could not fetch " + p.url;
    } else if (fetch->status < 200 || fetch->status > 299) {
      result.error = "HTTP " + std::to_string(fetch->status);
    } else {
      const auto* data = reinterpret_cast<const uint8_t*>(fetch->data);
      result.bytes.assign(data, data + size);
    }
    settle(result, p.after);
    done.push_back(std::move(result));
  }

  static void onDone(emscripten_fetch_t* fetch, bool ok) {
    auto* ticket = static_cast<Ticket*>(fetch->userData);
    if (!ticket->alive.expired()) ticket->impl->finished(ticket->id, fetch, ok);
    delete ticket;
    emscripten_fetch_close(fetch);
  }
  static void onSuccess(emscripten_fetch_t* fetch) { onDone(fetch, true); }
  static void onError(emscripten_fetch_t* fetch) { onDone(fetch, false); }
  // A body that passes the limit while it comes in is given up: the download fails at once.
  static void onProgress(emscripten_fetch_t* fetch) {
    auto* ticket = static_cast<Ticket*>(fetch->userData);
    if (ticket->alive.expired()) return;
    auto it = ticket->impl->pending.find(ticket->id);
    if (it == ticket->impl->pending.end()) return;
    const uint64_t total =
        fetch->totalBytes ? fetch->totalBytes : fetch->dataOffset + fetch->numBytes;
    if (total > it->second.limits.maxBytes) it->second.tooLarge = true;
  }
};

// The page has one thread: a fetch calls back on it, and the after-work runs there too.
bool Downloader::worksOffMainThread() {
  return false;
}

Downloader::Downloader(std::filesystem::path fileRoot) : impl_(std::make_unique<Impl>()) {
  impl_->fileRoot = std::move(fileRoot);
}

Downloader::~Downloader() {
  *impl_->alive = false;
  impl_->alive.reset();
}

uint64_t Downloader::start(const std::string& url, const DownloadLimits& limits, AfterFetch after) {
  const uint64_t id = impl_->nextId++;
  const std::string refusal = refusalOf(url);
  if (!refusal.empty()) {
    DownloadResult result;
    result.id = id;
    result.url = url;
    result.error = refusal;
    impl_->done.push_back(std::move(result));
    return id;
  }
  if (lowerSchemeOf(url) == "file") {
    // The cache lives in the page's own file system: read at once.
    DownloadResult result = readLocalFile(impl_->fileRoot, id, url, limits);
    settle(result, after);
    impl_->done.push_back(std::move(result));
    return id;
  }
  impl_->pending[id] = Impl::Pending{url, limits, std::move(after), false};
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(std::max(0.001, limits.totalSeconds) * 1000.0);
  attr.onsuccess = Impl::onSuccess;
  attr.onerror = Impl::onError;
  attr.onprogress = Impl::onProgress;
  attr.userData = new Impl::Ticket{impl_.get(), impl_->alive, id};
  emscripten_fetch(&attr, url.c_str());
  return id;
}

std::vector<DownloadResult> Downloader::poll() {
  std::vector<DownloadResult> out;
  out.swap(impl_->done);
  return out;
}

void Downloader::waitIdle() {
  // The page has one thread: a fetch can only finish once control goes back to the browser, so
  // there is nothing to wait on here; results arrive with later frames.
}

std::size_t Downloader::inFlight() const {
  return impl_->pending.size();
}

}  // namespace lb
