// The preference store of the web build: the whole store as one document under one key of the
// browser's storage, written at every commit, so that after a reload a batch is all there or
// not at all. A page that runs a script keeps its keys in the page only (the page's scratch
// storage), away from the player's progress.

#include <emscripten.h>

#include <cstdlib>

#include "engine/io/prefs/pref_document.h"
#include "engine/io/prefs/pref_storage.h"

namespace {

// The page's storage: localStorage when the page plays, a plain object when it runs a script
// (lookbackStorage in the page's script). Each call says whether it worked.
// clang-format off
EM_JS(char*, lbStorageGet, (const char* key), {
  try {
    var v = Module.lookbackStorage.getItem(UTF8ToString(key));
    if (v == null || v == undefined) return 0;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
  } catch (e) {
    return 0;
  }
});
// clang-format on

// clang-format off
EM_JS(int, lbStorageSet, (const char* key, const char* value), {
  try {
    Module.lookbackStorage.setItem(UTF8ToString(key), UTF8ToString(value));
    return 1;
  } catch (e) {
    return 0;
  }
});
// clang-format on

std::optional<std::string> storageGet(const std::string& key) {
  char* raw = lbStorageGet(key.c_str());
  if (!raw) return std::nullopt;
  std::string out(raw);
  std::free(raw);
  return out;
}

}  // namespace

namespace lb {

namespace {

class WebStorage : public PrefStorage {
 public:
  WebStorage(std::string key, std::map<std::string, PrefStore::Value> values)
      : key_(std::move(key)), values_(std::move(values)) {}
  std::string name() const override { return key_; }
  bool commit(const Batch& batch, std::string* reason) override {
    std::map<std::string, PrefStore::Value> next;
    if (!batch.clearFirst) next = values_;
    for (const auto& [key, value] : batch.changes) {
      if (value)
        next.insert_or_assign(key, *value);
      else
        next.erase(key);
    }
    if (!lbStorageSet(key_.c_str(), writePrefDocument(next).c_str())) {
      *reason = "the browser's storage refused the write (full or switched off)";
      return false;
    }
    values_ = std::move(next);
    return true;
  }

 private:
  std::string key_;
  std::map<std::string, PrefStore::Value> values_;  // what the storage holds
};

}  // namespace

std::unique_ptr<PrefStore> PrefStore::open(const std::filesystem::path& file, const Warn& warn) {
  const auto say = [&](const std::string& line) {
    if (warn) warn(line);
  };
  const std::string key = "lookback:" + file.string();
  std::map<std::string, Value> values;
  std::vector<std::string> warnings;
  if (const auto text = storageGet(key)) {
    std::string error;
    if (auto read = readPrefDocument(*text, key, &warnings, &error)) {
      values = std::move(*read);
    } else {
      // Kept aside untouched under a key of its own, as the desktop moves a broken file aside.
      std::string aside;
      for (int n = 1;; ++n) {
        aside = key + ".broken-" + std::to_string(n);
        if (!storageGet(aside)) break;
      }
      if (!lbStorageSet(aside.c_str(), text->c_str())) {
        say("preference store " + key + " cannot be read (" + error +
            ") and cannot be moved aside");
        return nullptr;
      }
      say("preference store " + key + " cannot be read (" + error + "); moved it to " + aside +
          " and started a fresh store");
      warnings.clear();
    }
  }
  for (const auto& line : warnings) say(line);
  auto storage = std::make_unique<WebStorage>(key, values);
  return PrefStore::over(std::move(storage), std::move(values), warn);
}

}  // namespace lb
