#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace lb {

class PrefStorage;

// A typed key/value store that lasts across runs. Reads come from memory; writes are kept
// pending and committed to its storage (pref_storage.h: an SQLite file in WAL mode on the
// desktop, one document in the browser's storage on the web) in batches, so keys that change
// every frame cost one commit about every second. A killed process loses at most the pending
// changes and never leaves a damaged store.
class PrefStore {
 public:
  using Value = std::variant<int32_t, float, std::string>;
  // The longest key and text the store keeps. The game's longest values are promotion addresses,
  // and a whole promotion list is at most 64 KiB; anything longer is not one of ours and is
  // refused with a warning (at load the rest of the store is kept).
  static constexpr std::size_t kMaxKeyBytes = 1024;
  static constexpr std::size_t kMaxTextBytes = 64u << 10;
  enum class Op { Set, Delete, Clear };
  // Told of every change as it happens (the trace listens here).
  using Observer = std::function<void(Op, const std::string& key, const Value* value)>;
  using Warn = std::function<void(const std::string&)>;

  // Opens (or creates) the store at `file`. A file that cannot be read as a store is renamed
  // aside (to "<file>.broken-<n>") with a warning through `warn`, and a fresh store is started.
  // Returns null only when not even a fresh store can be made (the warning says why); callers
  // then fall back to `inMemory()`.
  static std::unique_ptr<PrefStore> open(const std::filesystem::path& file, const Warn& warn);
  // A store that is never written to disk.
  static std::unique_ptr<PrefStore> inMemory();
  // A store over a storage that has already been read into `values` (what open() does).
  static std::unique_ptr<PrefStore> over(std::unique_ptr<PrefStorage> storage,
                                         std::map<std::string, Value> values, const Warn& warn);

  // Dropping the store commits nothing: pending changes are lost, as when the process dies.
  ~PrefStore();

  int32_t getInt(const std::string& key, int32_t fallback = 0) const;
  float getFloat(const std::string& key, float fallback = 0.0f) const;
  std::string getString(const std::string& key, const std::string& fallback = {}) const;
  // A key stored as another type reads as the fallback.
  bool has(const std::string& key) const;
  const std::map<std::string, Value>& all() const;

  void setInt(const std::string& key, int32_t value);
  void setFloat(const std::string& key, float value);
  // A key or text over the limits above is refused with a warning; the key keeps its old value.
  void setString(const std::string& key, const std::string& value);
  void remove(const std::string& key);
  void clear();  // deletes every key and commits at once

  // Called once a frame with a monotonic time in seconds: commits pending changes when the
  // last commit is at least `interval` seconds old. A few times a second it also takes in what
  // another writer (a second instance, another tab) stored meanwhile, for every key without a
  // change of its own pending here.
  void tick(double nowSeconds);
  // Commits pending changes now (scene change, exit).
  void commit();
  bool hasPending() const;
  // True while changes cannot be written (a full disk, a read-only store): they are kept in
  // memory and retried at each interval, and are lost if the game ends before a retry works.
  bool writesFail() const;

  void setObserver(Observer observer);
  void setCommitInterval(double seconds);
  // Transactions written to the file so far (tests and diagnostics).
  uint64_t commitCount() const;

 private:
  PrefStore();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lb
