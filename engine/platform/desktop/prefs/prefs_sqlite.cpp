#include "engine/io/prefs/pref_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lb {
namespace {

// Marks a file as one of our stores, so a foreign SQLite file is never taken for one.
constexpr int64_t kApplicationId = 0x4C425053;
constexpr int64_t kSchemaVersion = 1;
constexpr int kTypeInt = 1;
constexpr int kTypeFloat = 2;
constexpr int kTypeText = 3;
// Long enough to ride out a checkpoint by another connection, short enough not to stall a frame
// for long.
constexpr int kBusyTimeoutMs = 250;
constexpr size_t kMaxRowWarnings = 8;
// The write-ahead log is folded back into the file once it is larger than this, or than a
// quarter of the space left on the disk: folding back may need the file to grow by as much as
// the log holds, and a log that has filled the disk can never be folded back.
constexpr int64_t kMaxLogBytes = 256 << 10;
// How long an instance waits for another one that is opening the same store.
constexpr auto kFolderLockWait = std::chrono::seconds(5);

constexpr const char* kCreateTable =
    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, ival INTEGER, "
    "rval REAL, tval TEXT)";

struct Column {
  const char* name;
  const char* type;
  bool primaryKey;
};
constexpr Column kColumns[] = {{"key", "TEXT", true},
                               {"type", "INTEGER", false},
                               {"ival", "INTEGER", false},
                               {"rval", "REAL", false},
                               {"tval", "TEXT", false}};

// Thrown inside this file only; open() and commit() turn it into a warning.
struct Failure {
  bool broken;  // the file's content is not a readable store (not merely out of reach)
  std::string reason;
  int code = SQLITE_OK;   // SQLite's result code, when it came from SQLite
  bool readOnly = false;  // the file can be read but not written
};

bool contentError(int rc) {
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_ERROR:  // e.g. a schema that names an unknown module or collation
    case SQLITE_MISMATCH:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what) {
  std::string reason(what);
  reason += ": ";
  reason += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw Failure{contentError(rc), std::move(reason), rc};
}

using prefcheck::oneLine;
using prefcheck::printable;
using prefcheck::validUtf8;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql) : db_(db) {
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) fail(db, rc, "preparing a statement");
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept { *this = std::move(other); }
  Statement& operator=(Statement&& other) noexcept {
    std::swap(db_, other.db_);
    std::swap(stmt_, other.stmt_);
    return *this;
  }
  ~Statement() { sqlite3_finalize(stmt_); }

  void bindText(int index, std::string_view text) {
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
      throw Failure{false, "a text is too long to store"};
    }
    check(
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
  }
  void bindInt(int index, int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }
  void bindDouble(int index, double value) { check(sqlite3_bind_double(stmt_, index, value)); }
  void bindNull(int index) { check(sqlite3_bind_null(stmt_, index)); }

  // True while there is a row to read.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc, "reading or writing the store");
  }
  // Runs a statement that returns no rows and makes it ready for the next use, also on failure.
  void run() {
    struct Reset {
      Statement* s;
      ~Reset() { s->clear(); }
    } reset{this};
    while (step()) {
    }
  }
  // Forgets bindings, so a use that failed halfway leaves nothing for the next.
  void clear() {
    if (stmt_ == nullptr) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  void check(int rc) const {
    if (rc != SQLITE_OK) fail(db_, rc, "binding a value");
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(db, rc, sql);
}

int64_t queryInt(sqlite3* db, const char* sql) {
  Statement s(db, sql);
  if (!s.step()) throw Failure{true, std::string(sql) + " gave no answer"};
  return sqlite3_column_int64(s.get(), 0);
}

std::string columnText(sqlite3_stmt* s, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, col)))
                         : std::string();
}

std::filesystem::path withSuffix(const std::filesystem::path& file, std::string_view suffix) {
  std::filesystem::path out = file;
  out += std::string(suffix);
  return out;
}

constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

// Moves the file and the files SQLite keeps beside it to the first free "<file>.broken-<n>".
// All or nothing: a log left behind without its file would be replayed into the fresh store.
std::filesystem::path moveAside(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto present = [&ec](const fs::path& p) { return fs::exists(fs::symlink_status(p, ec)); };
  fs::path aside;
  for (int n = 1;; ++n) {
    aside = withSuffix(file, ".broken-" + std::to_string(n));
    bool taken = present(aside);
    for (const auto suffix : kCompanions) taken = taken || present(withSuffix(aside, suffix));
    if (!taken) break;
  }
  std::vector<std::pair<fs::path, fs::path>> moves = {{file, aside}};
  for (const auto suffix : kCompanions) {
    if (present(withSuffix(file, suffix))) {
      moves.emplace_back(withSuffix(file, suffix), withSuffix(aside, suffix));
    }
  }
  for (size_t i = 0; i < moves.size(); ++i) {
    fs::rename(moves[i].first, moves[i].second, ec);
    if (ec) {
      const std::error_code failure = ec;
      const fs::path failed = moves[i].first;
      while (i-- > 0) fs::rename(moves[i].second, moves[i].first, ec);
      throw fs::filesystem_error("cannot rename", failed, failure);
    }
  }
  return aside;
}

// A path as an SQLite URI ("file:..."), so that options can follow it.
std::string fileUri(const std::filesystem::path& path, std::string_view options) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:";
  for (const char c : path.string()) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  out += '?';
  out += options;
  return out;
}

int64_t fileSize(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Bytes an unprivileged writer may still add on the disk that holds `folder`; -1 if unknown.
int64_t spaceLeft(const std::filesystem::path& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return -1;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

bool diskFull(int code) {
  return (code & 0xff) == SQLITE_FULL;
}

// An exclusive lock on the store's folder for as long as a store is opened there: creating a
// fresh store, recognising one and moving a foreign file aside become one step, so an instance
// starting beside another never takes the other's half-made store for a foreign file.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
  }
  // False with the reason when the folder cannot be locked in time.
  bool take(const std::filesystem::path& folder, std::string* reason) {
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      *reason =
          "cannot open its folder: " + std::error_code(errno, std::generic_category()).message();
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kFolderLockWait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here: go on without
      if (std::chrono::steady_clock::now() > deadline) {
        *reason = "another instance of the game has been opening it for " +
                  std::to_string(kFolderLockWait.count()) + " s";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// The desktop's storage: one SQLite file, written a transaction per batch.
struct SqliteStorage : PrefStorage {
  DbHandle db;  // declared first so it is closed last
  std::filesystem::path file;
  std::map<std::string, PrefStore::Value> values;  // what the file held when it was last read
  Statement begin, end, upsert, erase, eraseAll, dataVersion;
  bool readOnly = false;               // opened for reading only: a read-only file or folder
  int64_t lastVersion = -1;            // the file's data version when this connection last looked
  std::vector<int64_t> oversizedRows;  // rows over the store's limits, found by load()
  std::vector<size_t> oversizedWarnings;  // which of load()'s warnings name one of them

  std::string name() const override { return file.string(); }
  bool writable() const override { return !readOnly; }

  std::optional<std::map<std::string, PrefStore::Value>> changedElsewhere() override {
    // The data version changes only when another connection commits to the file.
    try {
      if (!dataVersion.step()) return std::nullopt;
      const int64_t version = sqlite3_column_int64(dataVersion.get(), 0);
      dataVersion.clear();
      if (version == lastVersion) return std::nullopt;
      lastVersion = version;
      std::vector<std::string> ignored;  // said once, when the store was opened
      values.clear();
      load(db.get(), ignored);
    } catch (const Failure&) {
      dataVersion.clear();
      return std::nullopt;  // looked at again later
    }
    return std::move(values);
  }

  void writeRow(const std::string& key, const PrefStore::Value& value) {
    upsert.bindText(1, key);
    if (const auto* i = std::get_if<int32_t>(&value)) {
      upsert.bindInt(2, kTypeInt);
      upsert.bindInt(3, *i);
    } else if (const auto* f = std::get_if<float>(&value)) {
      upsert.bindInt(2, kTypeFloat);
      // SQLite keeps NaN as NULL; load() reads a NULL float back as NaN.
      if (std::isnan(*f)) {
        upsert.bindNull(4);
      } else {
        upsert.bindDouble(4, *f);
      }
    } else {
      upsert.bindInt(2, kTypeText);
      upsert.bindText(5, std::get<std::string>(value));
    }
    upsert.run();
  }

  // Ends a transaction that failed halfway, if one is open.
  void rollback() {
    if (sqlite3_get_autocommit(db.get()) == 0) {
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }

  void writeBatch(const Batch& batch) {
    try {
      begin.run();
      if (batch.clearFirst) eraseAll.run();
      for (const auto& [key, value] : batch.changes) {
        if (!value) {
          erase.bindText(1, key);
          erase.run();
        } else {
          writeRow(key, *value);
        }
      }
      end.run();
    } catch (const Failure&) {
      upsert.clear();
      erase.clear();
      rollback();
      throw;
    }
  }

  bool commit(const Batch& batch, std::string* reason) override {
    try {
      if (readOnly) becomeWritable();
      try {
        writeBatch(batch);
      } catch (const Failure& f) {
        // A full disk: the log is folded back and emptied, which frees its space, and the
        // batch is tried once more.
        if (!diskFull(f.code) || !foldLog()) throw;
        writeBatch(batch);
      }
    } catch (const Failure& f) {
      *reason = f.reason;
      return false;
    }
    keepLogWithinSpace();
    return true;
  }

  // Copies what the write-ahead log holds into the file and empties the log. False when that
  // could not be done (the file cannot grow, or another connection is reading).
  bool foldLog() {
    return sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                     nullptr) == SQLITE_OK;
  }
  void keepLogWithinSpace() {
    const int64_t log = fileSize(withSuffix(file, "-wal"));
    if (log <= 0) return;
    const int64_t left = spaceLeft(file.has_parent_path() ? file.parent_path() : ".");
    if (log > kMaxLogBytes || (left >= 0 && log > left / 4)) foldLog();
  }

  // A store opened for reading only is opened again for writing at each commit, so that saving
  // starts again once the file or its folder can be written.
  void becomeWritable() {
    SqliteStorage again;
    std::vector<std::string> ignored;
    try {
      again.connect(file, ignored, false);
    } catch (const Failure& f) {
      throw Failure{false, f.readOnly ? "the store is read-only" : f.reason};
    }
    std::swap(db, again.db);
    const std::pair<Statement*, Statement*> statements[] = {
        {&begin, &again.begin}, {&end, &again.end},           {&upsert, &again.upsert},
        {&erase, &again.erase}, {&eraseAll, &again.eraseAll}, {&dataVersion, &again.dataVersion}};
    for (const auto& [mine, theirs] : statements) std::swap(*mine, *theirs);
    lastVersion = again.lastVersion;
    readOnly = false;
  }

  sqlite3* openHandle(const std::string& name, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw,
                                   flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    db.reset(raw);  // a handle comes back even when opening fails, and must be closed
    if (rc != SQLITE_OK) {
      throw Failure{false,
                    std::string("cannot open: ") +
                        (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
                    rc};
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // The file comes from outside: its schema must not get to run anything on our behalf.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    exec(raw, "PRAGMA cell_size_check = ON");
    return raw;
  }

  // Opens `path` as a store and loads it; throws Failure. Warnings about single bad rows are
  // collected in `rowWarnings` and only worth showing if the whole open succeeds. A store that
  // can only be read is opened with `forReading`: read as it is, written never.
  void connect(const std::filesystem::path& path, std::vector<std::string>& rowWarnings,
               bool forReading) {
    file = path;
    readOnly = forReading;
    sqlite3* raw = nullptr;
    if (!forReading) {
      raw = openHandle(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      if (sqlite3_db_readonly(raw, "main") == 1) {
        throw Failure{false, "the file is read-only", SQLITE_READONLY, true};
      }
    } else {
      // A log folded back on close leaves no files beside the store, and a read-only folder
      // lets none be made: such a store is read as a file that nothing changes meanwhile.
      const bool logLeft = fileSize(withSuffix(path, "-wal")) > 0;
      raw = openHandle(fileUri(path, "mode=ro"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
      if (!logLeft && sqlite3_exec(raw, "SELECT 1 FROM sqlite_master", nullptr, nullptr, nullptr) !=
                          SQLITE_OK) {
        raw = openHandle(fileUri(path, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
      }
    }

    // Look before changing anything, so a file that is not ours is moved aside untouched. The
    // looks are one read, so they all see the same state of the file.
    exec(raw, "BEGIN");
    const int64_t appId = queryInt(raw, "PRAGMA application_id");
    const int64_t version = queryInt(raw, "PRAGMA user_version");
    std::vector<std::pair<std::string, std::string>> objects;
    {
      Statement s(raw, "SELECT type, name FROM sqlite_master");
      while (s.step()) objects.emplace_back(columnText(s.get(), 0), columnText(s.get(), 1));
    }
    {
      Statement s(raw, "PRAGMA quick_check(3)");
      std::string result;
      while (s.step()) {
        std::string line = columnText(s.get(), 0);
        constexpr std::string_view kBanner = "*** in database main ***\n";
        if (line.starts_with(kBanner)) line.erase(0, kBanner.size());
        if (!result.empty()) result += "; ";
        result += line;
      }
      if (result != "ok") throw Failure{true, "damaged: " + oneLine(result)};
    }
    exec(raw, "COMMIT");

    const bool fresh = objects.empty() && appId == 0 && version == 0;
    if (!fresh) checkSchema(raw, appId, version, objects);
    dataVersion = Statement(raw, "PRAGMA data_version");
    if (dataVersion.step()) lastVersion = sqlite3_column_int64(dataVersion.get(), 0);
    dataVersion.clear();
    if (forReading) {
      if (!fresh) load(raw, rowWarnings);
      return;
    }

    {
      // Commits then append to a log instead of rewriting pages in place, and a killed process
      // leaves at worst an unfinished tail of that log, which the next open ignores.
      Statement mode(raw, "PRAGMA journal_mode = WAL");
      while (mode.step()) {
      }
    }
    exec(raw, "PRAGMA synchronous = NORMAL");
    if (fresh) {
      exec(raw, "BEGIN IMMEDIATE");
      exec(raw, kCreateTable);
      exec(raw, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
      exec(raw, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
      exec(raw, "COMMIT");
    }

    begin = Statement(raw, "BEGIN IMMEDIATE");
    end = Statement(raw, "COMMIT");
    upsert =
        Statement(raw,
                  "INSERT INTO prefs (key, type, ival, rval, tval) VALUES (?1, ?2, ?3, ?4, ?5) "
                  "ON CONFLICT (key) DO UPDATE SET type = excluded.type, ival = excluded.ival, "
                  "rval = excluded.rval, tval = excluded.tval");
    erase = Statement(raw, "DELETE FROM prefs WHERE key = ?1");
    eraseAll = Statement(raw, "DELETE FROM prefs");
    load(raw, rowWarnings);
    // A log left large by an earlier run (or by a full disk) is folded back now.
    keepLogWithinSpace();
  }

  // Removes the rows load() found over the store's limits: skipping them would cost as much at
  // every start. False if they could not be removed (they are skipped again next time).
  bool removeOversized() {
    if (oversizedRows.empty() || readOnly) return oversizedRows.empty();
    try {
      Statement remove(db.get(), "DELETE FROM prefs WHERE rowid = ?1");
      begin.run();
      for (const int64_t row : oversizedRows) {
        remove.bindInt(1, row);
        remove.run();
      }
      end.run();
    } catch (const Failure&) {
      rollback();
      return false;
    }
    oversizedRows.clear();
    return true;
  }

  static void checkSchema(sqlite3* db, int64_t appId, int64_t version,
                          const std::vector<std::pair<std::string, std::string>>& objects) {
    if (appId != kApplicationId) {
      throw Failure{true, "not a preference store (application id " + std::to_string(appId) + ")"};
    }
    if (version != kSchemaVersion) {
      throw Failure{true, "unknown store version " + std::to_string(version)};
    }
    bool hasTable = false;
    for (const auto& [type, name] : objects) {
      if (type == "table" && name == "prefs") {
        hasTable = true;
      } else if (!(type == "index" && name == "sqlite_autoindex_prefs_1")) {
        throw Failure{true, "unexpected " + type + " " + printable(name)};
      }
    }
    if (!hasTable) throw Failure{true, "the table \"prefs\" is missing"};
    Statement info(db, "PRAGMA table_info(prefs)");
    size_t count = 0;
    while (info.step()) {
      const std::string name = columnText(info.get(), 1);
      const std::string type = columnText(info.get(), 2);
      const bool primaryKey = sqlite3_column_int(info.get(), 5) != 0;
      if (count >= std::size(kColumns) || name != kColumns[count].name ||
          type != kColumns[count].type || primaryKey != kColumns[count].primaryKey) {
        throw Failure{true, "the table \"prefs\" has the wrong shape (column " +
                                std::to_string(count + 1) + " is " + printable(name) + " " +
                                printable(type) + ")"};
      }
      ++count;
    }
    if (count != std::size(kColumns)) {
      throw Failure{true, "the table \"prefs\" has " + std::to_string(count) + " columns, not " +
                              std::to_string(std::size(kColumns))};
    }
  }

  // Reads every row, keeping only those that hold a well-formed value. Rows over the store's
  // limits are noted in `oversizedRows` for removeOversized().
  void load(sqlite3* db, std::vector<std::string>& rowWarnings) {
    Statement rows(db, "SELECT key, type, ival, rval, tval, rowid FROM prefs");
    size_t bad = 0;
    oversizedRows.clear();
    oversizedWarnings.clear();
    while (rows.step()) {
      std::string key;
      std::string problem;
      bool oversized = false;
      std::optional<PrefStore::Value> value = readRow(rows.get(), key, problem, oversized);
      if (value) {
        values.insert_or_assign(std::move(key), std::move(*value));
        continue;
      }
      if (oversized) oversizedRows.push_back(sqlite3_column_int64(rows.get(), 5));
      if (++bad <= kMaxRowWarnings) {
        if (oversized) oversizedWarnings.push_back(rowWarnings.size());
        rowWarnings.push_back("preference store " + file.string() + ": skipped key " +
                              printable(key) + ": " + problem);
      }
    }
    if (bad > kMaxRowWarnings) {
      rowWarnings.push_back("preference store " + file.string() + ": skipped " +
                            std::to_string(bad - kMaxRowWarnings) + " more bad keys");
    }
  }

  static std::optional<PrefStore::Value> readRow(sqlite3_stmt* s, std::string& key,
                                                 std::string& problem, bool& oversized) {
    if (sqlite3_column_type(s, 0) != SQLITE_TEXT) {
      problem = "the key is not text";
      return std::nullopt;
    }
    // Sizes are looked at before anything is copied: a huge row costs no more than its reading.
    if (static_cast<size_t>(sqlite3_column_bytes(s, 0)) > PrefStore::kMaxKeyBytes) {
      key = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), 60);
      problem = "the key is longer than " + std::to_string(PrefStore::kMaxKeyBytes) + " bytes";
      oversized = true;
      return std::nullopt;
    }
    key = columnText(s, 0);
    if (!validUtf8(key)) {
      problem = "the key is not valid UTF-8";
      return std::nullopt;
    }
    const int64_t type =
        sqlite3_column_type(s, 1) == SQLITE_INTEGER ? sqlite3_column_int64(s, 1) : -1;
    switch (type) {
      case kTypeInt: {
        const int64_t v = sqlite3_column_int64(s, 2);
        if (sqlite3_column_type(s, 2) != SQLITE_INTEGER ||
            v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
          problem = "not a 32-bit integer";
          return std::nullopt;
        }
        return PrefStore::Value(static_cast<int32_t>(v));
      }
      case kTypeFloat: {
        const int columnType = sqlite3_column_type(s, 3);
        if (columnType == SQLITE_NULL)
          return PrefStore::Value(std::numeric_limits<float>::quiet_NaN());
        const double v = sqlite3_column_double(s, 3);
        if (columnType != SQLITE_FLOAT ||
            (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())) {
          problem = "not a float";
          return std::nullopt;
        }
        return PrefStore::Value(static_cast<float>(v));
      }
      case kTypeText: {
        if (sqlite3_column_type(s, 4) != SQLITE_TEXT) {
          problem = "the value is not text";
          return std::nullopt;
        }
        if (const auto bytes = static_cast<size_t>(sqlite3_column_bytes(s, 4));
            bytes > PrefStore::kMaxTextBytes) {
          problem = "its text of " + std::to_string(bytes) + " bytes is longer than " +
                    std::to_string(PrefStore::kMaxTextBytes);
          oversized = true;
          return std::nullopt;
        }
        std::string text = columnText(s, 4);
        if (!validUtf8(text)) {
          problem = "the text is not valid UTF-8";
          return std::nullopt;
        }
        return PrefStore::Value(std::move(text));
      }
      default:
        problem = "unknown value type";
        return std::nullopt;
    }
  }

  // Closes the connection without letting SQLite fold a write-ahead log into the file, so a file
  // that is moved aside keeps exactly what it held.
  void closeUntouched() {
    for (Statement* s : {&begin, &end, &upsert, &erase, &eraseAll, &dataVersion}) *s = Statement();
    if (db) sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db.reset();
    values.clear();
  }
};

}  // namespace

std::unique_ptr<PrefStore> PrefStore::open(const std::filesystem::path& file, const Warn& warn) {
  namespace fs = std::filesystem;
  const auto say = [&](const std::string& line) {
    if (warn) warn(line);
  };
  const std::string name = file.string();
  if (file.empty()) {
    say("preference store: no file name given");
    return nullptr;
  }
  std::error_code ec;
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      say("preference store " + name + ": cannot create its folder: " + ec.message());
      return nullptr;
    }
  }

  FolderLock lock;
  if (std::string why; !lock.take(file.has_parent_path() ? file.parent_path() : fs::path(), &why)) {
    say("preference store " + name + ": " + why);
    return nullptr;
  }

  auto storage = std::make_unique<SqliteStorage>();
  std::vector<std::string> rowWarnings;
  std::optional<std::string> readOnly;  // why the store can only be read
  try {
    try {
      storage->connect(file, rowWarnings, false);
    } catch (const Failure& f) {
      // A store that cannot be opened for writing (a read-only file or folder, a disk too full
      // for the files SQLite keeps beside it) is still read, so no saved progress is hidden.
      if (f.broken || (!f.readOnly && !fs::is_regular_file(file, ec))) throw;
      storage->closeUntouched();
      rowWarnings.clear();
      readOnly = f.reason;
      try {
        storage->connect(file, rowWarnings, true);
      } catch (const Failure& reading) {
        if (reading.broken) throw;
        throw f;
      }
    }
  } catch (const Failure& f) {
    storage->closeUntouched();
    if (!f.broken) {
      say("preference store " + name + ": " + oneLine(f.reason));
      return nullptr;
    }
    fs::path aside;
    try {
      aside = moveAside(file);
    } catch (const fs::filesystem_error& e) {
      say("preference store " + name + " cannot be read (" + oneLine(f.reason) +
          ") and cannot be moved aside: " + e.code().message());
      return nullptr;
    }
    say("preference store " + name + " cannot be read (" + oneLine(f.reason) + "); moved it to " +
        aside.string() + " and started a fresh store");
    storage = std::make_unique<SqliteStorage>();
    rowWarnings.clear();
    readOnly.reset();
    try {
      storage->connect(file, rowWarnings, false);
    } catch (const Failure& again) {
      say("preference store " + name + ": cannot start a fresh store: " + oneLine(again.reason));
      return nullptr;
    }
  }
  if (storage->removeOversized()) {
    for (const size_t i : storage->oversizedWarnings)
      rowWarnings[i] += "; removed it from the store";
  }
  if (readOnly) {
    say("preference store " + name + " can only be read (" + oneLine(*readOnly) +
        "): the saved progress is there, but changes cannot be kept");
  }
  for (const auto& line : rowWarnings) say(line);
  std::map<std::string, PrefStore::Value> values = std::move(storage->values);
  return PrefStore::over(std::move(storage), std::move(values), warn);
}

}  // namespace lb
