/*
 * Moves downloads between the caller's thread and one worker that drives every HTTP transfer
 * through a single curl multi handle. start() queues a transfer and wakes the worker; the worker
 * hands it to curl or reads the file itself, settles the result, and leaves it in a list that
 * poll() empties. The mutex guards the queue, the finished list, the in-flight count, the id
 * counter and the stop flag, while curl's handles and the active transfers belong to the worker
 * until it is joined. An address refused in start() skips the worker and goes straight to the
 * finished list.
 */
#include "engine/net/download.h"
#include "engine/net/download_checks.h"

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

// Once setUp() has run, curl holds raw pointers to this object and its errorText, so it must stay
// at one address until its easy handle is cleaned up.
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
  // The limit counts bytes as curl delivers them, after any content decoding. With maxBytes 100
  // and 90 already held, a chunk of 10 is taken and one of 11 stops the transfer.
  const std::size_t n = size * count;
  // body.size() never exceeds maxBytes, so the subtraction cannot wrap.
  if (n > transfer->limits.maxBytes - transfer->body.size()) {
    transfer->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  transfer->body.insert(transfer->body.end(), data, data + n);
  return n;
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
    // Runs without the lock, so slow after-work doesn't block start() or poll(), though it does
    // hold up the worker's other transfers.
    settle(result, after);
    std::lock_guard lock(mutex);
    // Stored before the count drops, under one lock, so whoever waitIdle() releases finds the
    // result already there.
    done.push_back(std::move(result));
    --inFlight;
    if (inFlight == 0) idle.notify_all();
  }

  bool setUp(Transfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy) return false;
    CURL* e = t.easy;
    const auto ms = [](double seconds) {
      // 5.0 becomes 5000. The lower clamp keeps the value at 1 ms or more, because curl reads 0 as
      // its default connect timeout or as no total timeout at all.
      return static_cast<long>(std::clamp(seconds, 0.001, 86400.0) * 1000.0);
    };
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // Keeps curl from using signals for timeouts, which is unsafe in a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms(t.limits.connectSeconds));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms(t.limits.totalSeconds));
    // Stops early when the server declares too large a size; writeBody() covers bodies whose size
    // is undeclared or grows when decoded.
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
    // Tested first because a stop from writeBody() reaches here as a plain write error, which
    // would hide the real reason.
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
        // Taking the whole queue at once keeps the lock short; file reads and curl calls follow
        // outside it.
        incoming.swap(queued);
      }
      for (Transfer& t : incoming) {
        if (lowerSchemeOf(t.url) == "file") {
          finish(readLocalFile(fileRoot, t.id, t.url, t.limits), t.after);
          continue;
        }
        // Moved into the list before setUp(), which gives curl the address of the transfer.
        active.push_back(std::move(t));
        Transfer& added = active.back();
        if (!setUp(added)) {
          DownloadResult failed;
          failed.id = added.id;
          failed.url = added.url;
          failed.error = "could not start a transfer";
          if (added.easy) curl_easy_cleanup(added.easy);
          // Destroys `added`, so its id and url were copied into the result beforehand.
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
        // Copied out now, since the message is no longer valid once its handle is removed from the
        // multi handle.
        const CURLcode code = msg->data.result;
        DownloadResult result = resultOf(*t, code);
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        // Marks the transfer for remove_if() below, after curl has let go of it.
        t->easy = nullptr;
        finish(std::move(result), t->after);
      }
      active.remove_if([](const Transfer& t) { return t.easy == nullptr; });

      // Sleeps until a socket is ready, a timer is due or start()/~Downloader() wakes us.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Transfers cut short by shutdown are dropped without a result, as are those still queued.
    for (Transfer& t : active) {
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
    }
  }
};

// The transfers and their after-work run on the downloader's own thread.
bool Downloader::worksOffMainThread() {
  return true;
}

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
  // The worker must be finished before the multi handle it uses is cleaned up.
  if (impl_->worker.joinable()) impl_->worker.join();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

uint64_t Downloader::start(const std::string& url, const DownloadLimits& limits, AfterFetch after) {
  Transfer t;
  t.url = url;
  t.limits = limits;
  t.after = std::move(after);
  std::string refusal = refusalOf(url);
  if (refusal.empty() && !impl_->multi) {
    refusal = "downloads are not available";
  }

  std::lock_guard lock(impl_->mutex);
  t.id = impl_->nextId++;
  if (!refusal.empty()) {
    DownloadResult result;
    result.id = t.id;
    result.url = url;
    result.error = std::move(refusal);
    // Never counted in inFlight, so waitIdle() doesn't wait for it; its after-work is not run.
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
