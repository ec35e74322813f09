#include "engine/io/prefs/pref_store.h"

#include <set>
#include <string_view>
#include <utility>

#include "engine/io/prefs/pref_storage.h"

namespace lb {

namespace prefcheck {

bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string printable(std::string_view s) {
  constexpr size_t kMax = 60;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size() && i < kMax; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (s.size() > kMax) out += "...";
  out += '"';
  return out;
}

std::string oneLine(std::string text) {
  constexpr size_t kMax = 300;
  for (auto& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  if (text.size() > kMax) text = text.substr(0, kMax) + "...";
  return text;
}

}  // namespace prefcheck

using prefcheck::oneLine;
using prefcheck::printable;

struct PrefStore::Impl {
  std::unique_ptr<PrefStorage> storage;  // null for a store kept in memory only
  Warn warn;
  Observer observer;
  std::map<std::string, Value> values;
  std::set<std::string> dirty;  // keys changed since the last commit (set or deleted)
  // The game reads and writes a few keys every frame: the entry found last is tried first, and
  // the key last marked changed is not looked up in `dirty` again. Both are forgotten whenever an
  // entry or the marks are removed.
  using Entry = std::map<std::string, Value>::iterator;
  std::optional<Entry> recent;
  const std::string* recentDirty = nullptr;
  bool clearPending = false;  // a delete-all that has not reached the storage yet
  double interval = 1.0;
  std::optional<double> lastCommit;
  std::optional<double> lastLook;  // when changedElsewhere() was asked last
  uint64_t commits = 0;
  bool commitFailing = false;  // warn once per run of failed commits, not every second

  void say(const std::string& line) const {
    if (warn) warn(line);
  }
  void notify(Op op, const std::string& key, const Value* value) const {
    if (observer) observer(op, key, value);
  }

  Entry find(const std::string& key) {
    if (recent && (*recent)->first == key) return *recent;
    const auto it = values.find(key);
    if (it != values.end()) recent = it;
    return it;
  }
  void forgetRecent() {
    recent.reset();
    recentDirty = nullptr;
  }
  void markDirty(const std::string& key) {
    if (recentDirty == &key) return;
    dirty.insert(key);
    recentDirty = &key;
  }

  template <typename T>
  void set(const std::string& key, T&& value) {
    const auto it = find(key);
    if (it != values.end()) {
      // The same value again (a key written every frame) leaves nothing to commit.
      if (it->second != value) {
        it->second = std::forward<T>(value);
        if (storage) markDirty(it->first);
      }
      notify(Op::Set, key, &it->second);
      return;
    }
    const auto added = values.emplace(key, std::forward<T>(value)).first;
    recent = added;
    if (storage) markDirty(added->first);
    notify(Op::Set, key, &added->second);
  }

  bool pending() const { return clearPending || !dirty.empty(); }

  // What another writer stored replaces what memory holds, key by key, except where a change
  // made here waits for its commit: that change is newer than anything read back.
  void takeIn(const std::map<std::string, Value>& stored) {
    if (clearPending) return;  // a delete-all made here comes after whatever was stored
    forgetRecent();
    for (auto it = values.begin(); it != values.end();) {
      if (stored.count(it->first) == 0 && dirty.count(it->first) == 0) {
        const std::string key = it->first;
        it = values.erase(it);
        notify(Op::Delete, key, nullptr);
      } else {
        ++it;
      }
    }
    for (const auto& [key, value] : stored) {
      if (dirty.count(key) != 0) continue;
      const auto it = values.find(key);
      if (it != values.end() && it->second == value) continue;
      const auto at = values.insert_or_assign(key, value).first;
      notify(Op::Set, key, &at->second);
    }
  }

  // Hands every pending change to the storage in one batch. On failure nothing is lost from
  // memory and the changes stay pending for the next try.
  bool commitNow() {
    if (!storage || !pending()) return false;
    PrefStorage::Batch batch;
    batch.clearFirst = clearPending;
    batch.changes.reserve(dirty.size());
    for (const auto& key : dirty) {
      const auto it = values.find(key);
      batch.changes.emplace_back(key, it == values.end() ? nullptr : &it->second);
    }
    std::string reason;
    if (!storage->commit(batch, &reason)) {
      if (!commitFailing) {
        say("preference store " + storage->name() + ": could not save changes (" + oneLine(reason) +
            "); they are kept in memory and retried");
      }
      commitFailing = true;
      return false;
    }
    if (commitFailing) say("preference store " + storage->name() + ": saving works again");
    commitFailing = false;
    dirty.clear();
    recentDirty = nullptr;
    clearPending = false;
    ++commits;
    return true;
  }
};

PrefStore::PrefStore() : impl_(std::make_unique<Impl>()) {}
PrefStore::~PrefStore() = default;

std::unique_ptr<PrefStore> PrefStore::inMemory() {
  return std::unique_ptr<PrefStore>(new PrefStore());
}

std::unique_ptr<PrefStore> PrefStore::over(std::unique_ptr<PrefStorage> storage,
                                           std::map<std::string, Value> values, const Warn& warn) {
  std::unique_ptr<PrefStore> store(new PrefStore());
  // A storage that can only be read was said so when it was opened: its first failed commit
  // adds nothing to that.
  store->impl_->commitFailing = storage && !storage->writable();
  store->impl_->storage = std::move(storage);
  store->impl_->values = std::move(values);
  store->impl_->forgetRecent();
  store->impl_->warn = warn;
  return store;
}

int32_t PrefStore::getInt(const std::string& key, int32_t fallback) const {
  const auto it = impl_->find(key);
  if (it == impl_->values.end()) return fallback;
  const auto* v = std::get_if<int32_t>(&it->second);
  return v != nullptr ? *v : fallback;
}

float PrefStore::getFloat(const std::string& key, float fallback) const {
  const auto it = impl_->find(key);
  if (it == impl_->values.end()) return fallback;
  const auto* v = std::get_if<float>(&it->second);
  return v != nullptr ? *v : fallback;
}

std::string PrefStore::getString(const std::string& key, const std::string& fallback) const {
  const auto it = impl_->find(key);
  if (it == impl_->values.end()) return fallback;
  const auto* v = std::get_if<std::string>(&it->second);
  return v != nullptr ? *v : fallback;
}

bool PrefStore::has(const std::string& key) const {
  return impl_->values.count(key) != 0;
}

const std::map<std::string, PrefStore::Value>& PrefStore::all() const {
  return impl_->values;
}

namespace {

bool keyFits(const std::string& key, const PrefStore::Warn& warn) {
  if (key.size() <= PrefStore::kMaxKeyBytes) return true;
  if (warn) {
    warn("preference store: refused key " + printable(key) + ": longer than " +
         std::to_string(PrefStore::kMaxKeyBytes) + " bytes");
  }
  return false;
}

}  // namespace

void PrefStore::setInt(const std::string& key, int32_t value) {
  if (!keyFits(key, impl_->warn)) return;
  impl_->set(key, Value(value));
}

void PrefStore::setFloat(const std::string& key, float value) {
  if (!keyFits(key, impl_->warn)) return;
  impl_->set(key, Value(value));
}

void PrefStore::setString(const std::string& key, const std::string& value) {
  if (!keyFits(key, impl_->warn)) return;
  if (value.size() > kMaxTextBytes) {
    impl_->say("preference store: refused the text of " + std::to_string(value.size()) +
               " bytes for " + printable(key) + ": longer than " + std::to_string(kMaxTextBytes) +
               " bytes");
    return;
  }
  impl_->set(key, Value(value));
}

void PrefStore::remove(const std::string& key) {
  impl_->forgetRecent();
  impl_->values.erase(key);
  // Marked even when absent from memory: the storage may hold an entry that was skipped as bad.
  if (impl_->storage) impl_->dirty.insert(key);
  impl_->notify(Op::Delete, key, nullptr);
}

void PrefStore::clear() {
  impl_->forgetRecent();
  impl_->values.clear();
  impl_->dirty.clear();
  if (impl_->storage) impl_->clearPending = true;
  impl_->notify(Op::Clear, std::string(), nullptr);
  if (impl_->commitNow()) impl_->lastCommit.reset();
}

void PrefStore::tick(double nowSeconds) {
  Impl& s = *impl_;
  if (!s.storage) return;
  // The first tick (or a clock that went back) starts the interval afresh.
  if (!s.lastCommit || nowSeconds < *s.lastCommit) s.lastCommit = nowSeconds;
  // Another writer's commits are looked for a few times a second, not at every frame.
  constexpr double kLookInterval = 0.25;
  if (!s.lastLook || nowSeconds < *s.lastLook || nowSeconds - *s.lastLook >= kLookInterval) {
    s.lastLook = nowSeconds;
    if (auto stored = s.storage->changedElsewhere()) s.takeIn(*stored);
  }
  if (!s.pending() || nowSeconds - *s.lastCommit < s.interval) return;
  s.commitNow();
  s.lastCommit = nowSeconds;  // also after a failure: retry one interval later
}

void PrefStore::commit() {
  if (impl_->commitNow()) impl_->lastCommit.reset();
}

bool PrefStore::hasPending() const {
  return impl_->pending();
}

bool PrefStore::writesFail() const {
  return impl_->storage && (impl_->commitFailing || !impl_->storage->writable());
}

void PrefStore::setObserver(Observer observer) {
  impl_->observer = std::move(observer);
}

void PrefStore::setCommitInterval(double seconds) {
  impl_->interval = seconds > 0.0 ? seconds : 0.0;  // also maps NaN to 0
}

uint64_t PrefStore::commitCount() const {
  return impl_->commits;
}

}  // namespace lb
