#include "engine/net/download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace lb {

namespace {

constexpr long kMaxRedirects = 5;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowerScheme(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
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
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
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
  return p != path.end();
}

struct Transfer {
  uint64_t id = 0;
  std::string url;
  DownloadLimits limits;
  AfterFetch after;
  CURL* easy = nullptr;
  std::vector<uint8_t> body;
  bool tooLarge = false;
  char errorText[CURL_ERROR_SIZE] = {};
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // body.size() never exceeds maxBytes, so the subtraction cannot wrap.
  if (n > transfer->limits.maxBytes - transfer->body.size()) {
    transfer->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  transfer->body.insert(transfer->body.end(), data, data + n);
  return n;
}

std::string tooLargeText(std::size_t maxBytes) {
  return "download larger than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace

struct Downloader::Impl {
  std::filesystem::path fileRoot;
  CURLM* multi = nullptr;
  std::thread worker;

  mutable std::mutex mutex;
  std::condition_variable idle;
  std::deque<Transfer> queued;       // waiting for the worker
  std::vector<DownloadResult> done;  // waiting for poll()
  std::size_t inFlight = 0;          // started, not yet in `done`
  uint64_t nextId = 1;
  bool stopping = false;

  void finish(DownloadResult result, const AfterFetch& after) {
    result.fetched = result.bytes.size();
    result.transferred = result.ok();
    if (result.ok() && after) after(result);
    if (!result.ok()) {
      result.bytes.clear();
      result.picture.reset();
    }
    std::lock_guard lock(mutex);
    done.push_back(std::move(result));
    --inFlight;
    if (inFlight == 0) idle.notify_all();
  }

  // Reads a file:/// address, which must name a file under the cache root.
  DownloadResult readFile(const Transfer& request) const {
    DownloadResult result;
    result.id = request.id;
    result.url = request.url;
    constexpr std::string_view prefix = "file://";
    const std::string rest = request.url.substr(prefix.size());
    if (rest.empty() || rest[0] != '/') {
      result.error = "file address must be file:/// followed by a local path: " + request.url;
      return result;
    }
    const auto decoded = percentDecode(rest);
    if (!decoded) {
      result.error = "bad escape in file address: " + request.url;
      return result;
    }
    std::error_code ec;
    const auto root = std::filesystem::weakly_canonical(fileRoot, ec);
    if (ec || fileRoot.empty()) {
      result.error = "no local file root for " + request.url;
      return result;
    }
    const auto target = std::filesystem::weakly_canonical(std::filesystem::path(*decoded), ec);
    if (ec || !isInside(target, root)) {
      result.error = "file address outside the local file root refused: " + request.url;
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
    if (size > request.limits.maxBytes) {
      result.error = tooLargeText(request.limits.maxBytes);
      return result;
    }
    std::ifstream in(target, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
      result.error = "cannot read " + target.string();
      return result;
    }
    result.status = 200;
    result.bytes = std::move(bytes);
    return result;
  }

  bool setUp(Transfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy) return false;
    CURL* e = t.easy;
    const auto ms = [](double seconds) {
      return static_cast<long>(std::clamp(seconds, 0.001, 86400.0) * 1000.0);
    };
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms(t.limits.connectSeconds));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms(t.limits.totalSeconds));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.limits.maxBytes));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(e, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS,
                     static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");  // whatever this curl can decode
    curl_easy_setopt(e, CURLOPT_USERAGENT, "lookback/0.1");
    return curl_multi_add_handle(multi, e) == CURLM_OK;
  }

  DownloadResult resultOf(Transfer& t, CURLcode code) const {
    DownloadResult result;
    result.id = t.id;
    result.url = t.url;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      result.error = tooLargeText(t.limits.maxBytes);
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400) {
      char* target = nullptr;
      curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &target);
      result.error = "redirect to a refused address: " + std::string(target ? target : "?");
    } else if (code != CURLE_OK) {
      result.error = t.errorText[0] ? std::string(t.errorText) : curl_easy_strerror(code);
    } else if (status < 200 || status > 299) {
      result.error = "HTTP " + std::to_string(status);
    } else {
      result.bytes = std::move(t.body);
    }
    return result;
  }

  void run() {
    std::list<Transfer> active;  // a list keeps addresses stable for curl's pointers into it
    for (;;) {
      std::deque<Transfer> incoming;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        incoming.swap(queued);
      }
      for (Transfer& t : incoming) {
        if (lowerScheme(t.url) == "file") {
          finish(readFile(t), t.after);
          continue;
        }
        active.push_back(std::move(t));
        Transfer& added = active.back();
        if (!setUp(added)) {
          DownloadResult failed;
          failed.id = added.id;
          failed.url = added.url;
          failed.error = "could not start a transfer";
          if (added.easy) curl_easy_cleanup(added.easy);
          active.pop_back();
          finish(std::move(failed), {});
        }
      }

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        const CURLcode code = msg->data.result;
        DownloadResult result = resultOf(*t, code);
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        finish(std::move(result), t->after);
      }
      active.remove_if([](const Transfer& t) { return t.easy == nullptr; });

      // Sleeps until a socket is ready, a timer is due or start()/~Downloader() wakes us.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (Transfer& t : active) {
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
    }
  }
};

Downloader::Downloader(std::filesystem::path fileRoot) : impl_(std::make_unique<Impl>()) {
  initCurlOnce();
  impl_->fileRoot = std::move(fileRoot);
  impl_->multi = curl_multi_init();
  if (impl_->multi) impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

Downloader::~Downloader() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
  if (impl_->worker.joinable()) impl_->worker.join();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

uint64_t Downloader::start(const std::string& url, const DownloadLimits& limits, AfterFetch after) {
  Transfer t;
  t.url = url;
  t.limits = limits;
  t.after = std::move(after);
  const std::string scheme = lowerScheme(url);
  const bool hasSlashes = url.compare(scheme.size(), 3, "://") == 0;
  std::string refusal;
  if (!hasSlashes || (scheme != "http" && scheme != "https" && scheme != "file")) {
    refusal = "only http, https and local file addresses are allowed: " + url;
  } else if (url.find('\0') != std::string::npos) {
    refusal = "address contains a NUL byte";
  } else if (!impl_->multi) {
    refusal = "downloads are not available";
  }

  std::lock_guard lock(impl_->mutex);
  t.id = impl_->nextId++;
  if (!refusal.empty()) {
    DownloadResult result;
    result.id = t.id;
    result.url = url;
    result.error = std::move(refusal);
    impl_->done.push_back(std::move(result));
    return t.id;
  }
  const uint64_t id = t.id;
  impl_->queued.push_back(std::move(t));
  ++impl_->inFlight;
  curl_multi_wakeup(impl_->multi);
  return id;
}

std::vector<DownloadResult> Downloader::poll() {
  std::lock_guard lock(impl_->mutex);
  std::vector<DownloadResult> out;
  out.swap(impl_->done);
  return out;
}

void Downloader::waitIdle() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [this] { return impl_->inFlight == 0; });
}

std::size_t Downloader::inFlight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->inFlight;
}

}  // namespace lb
