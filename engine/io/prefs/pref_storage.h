#pragma once

// Where a preference store keeps its values between runs: an SQLite file on the desktop, the
// browser's storage in the web build. The store above keeps the values in memory and hands its
// changes down in batches; a storage writes a batch whole or not at all.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/prefs/pref_store.h"

namespace lb {

class PrefStorage {
 public:
  struct Batch {
    bool clearFirst = false;  // every key goes before the changes are applied
    // Each changed key with its new value; null for a key that was deleted.
    std::vector<std::pair<std::string, const PrefStore::Value*>> changes;
  };
  virtual ~PrefStorage() = default;
  // Writes the whole batch or, on failure, nothing of it; false with the reason.
  virtual bool commit(const Batch& batch, std::string* reason) = 0;
  // Named in warnings ("preference store NAME: ...").
  virtual std::string name() const = 0;
  // False while the storage can only be read (a read-only file or folder): commits then fail
  // until it can be written again.
  virtual bool writable() const { return true; }
  // Another writer (a second instance of the game, another tab of the page) may change what is
  // stored. Returns everything the storage holds when that happened since this storage last
  // read or wrote it, and nothing otherwise; cheap when nothing changed.
  virtual std::optional<std::map<std::string, PrefStore::Value>> changedElsewhere() {
    return std::nullopt;
  }
};

// Shared by the storages: the checks every kept value passes when it is read back.
namespace prefcheck {
bool validUtf8(std::string_view s);
// A key as it may appear in a warning: control bytes escaped, long keys cut.
std::string printable(std::string_view s);
// Keeps a warning on one line and of a readable length.
std::string oneLine(std::string text);
}  // namespace prefcheck

}  // namespace lb
