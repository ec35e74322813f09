// The preference store of the web build: the whole store as one document under one key of the
// browser's storage, written at every commit, so that after a reload a batch is all there or
// not at all. Other tabs of the page write the same document: each commit reads it again and
// writes only its own changes over it, key by key, and the store takes in another tab's writes
// as the browser announces them. A page that runs a script keeps its keys in the page only (the
// page's scratch storage), away from the player's progress.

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

// How many times another tab has written the browser's storage since the page opened (the page
// counts its storage events).
// clang-format off
EM_JS(int, lbStorageWritesElsewhere, (), {
  return Module.lookbackStorageWrites ? Module.lookbackStorageWrites.count : 0;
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
  WebStorage(std::string key, std::map<std::string, PrefStore::Value> values,
             std::optional<std::string> text)
      : key_(std::move(key)),
        values_(std::move(values)),
        text_(std::move(text)),
        writesSeen_(lbStorageWritesElsewhere()) {}
  std::string name() const override { return key_; }

  bool commit(const Batch& batch, std::string* reason) override {
    std::map<std::string, PrefStore::Value> next;
    if (!batch.clearFirst) next = readAgain().value_or(values_);
    for (const auto& [key, value] : batch.changes) {
      if (value)
        next.insert_or_assign(key, *value);
      else
        next.erase(key);
    }
    std::string text = writePrefDocument(next);
    if (!lbStorageSet(key_.c_str(), text.c_str())) {
      *reason = "the browser's storage refused the write (full or switched off)";
      return false;
    }
    values_ = std::move(next);
    text_ = std::move(text);
    return true;
  }

  std::optional<std::map<std::string, PrefStore::Value>> changedElsewhere() override {
    const int writes = lbStorageWritesElsewhere();
    if (writes == writesSeen_) return std::nullopt;
    writesSeen_ = writes;
    return readAgain();
  }

 private:
  // What the document holds now, when another tab has written it since this one last looked;
  // a document that cannot be read is left to the next commit to write over.
  std::optional<std::map<std::string, PrefStore::Value>> readAgain() {
    auto text = storageGet(key_);
    if (text == text_) return std::nullopt;
    std::vector<std::string> ignored;  // single bad entries were named when the store opened
    std::string error;
    auto read = text ? readPrefDocument(*text, key_, &ignored, &error)
                     : std::optional<std::map<std::string, PrefStore::Value>>(
                           std::map<std::string, PrefStore::Value>{});
    if (!read) return std::nullopt;
    values_ = *read;
    text_ = std::move(text);
    return read;
  }

  std::string key_;
  std::map<std::string, PrefStore::Value> values_;  // what the storage held when last looked at
  std::optional<std::string> text_;                 // the document as last read or written
  int writesSeen_;
};

}  // namespace

std::unique_ptr<PrefStore> PrefStore::open(const std::filesystem::path& file, const Warn& warn) {
  const auto say = [&](const std::string& line) {
    if (warn) warn(line);
  };
  const std::string key = "lookback:" + file.string();
  std::map<std::string, Value> values;
  std::vector<std::string> warnings;
  auto text = storageGet(key);
  if (text) {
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
      text.reset();  // the next commit writes over it
    }
  }
  for (const auto& line : warnings) say(line);
  auto storage = std::make_unique<WebStorage>(key, values, std::move(text));
  return PrefStore::over(std::move(storage), std::move(values), warn);
}

}  // namespace lb
