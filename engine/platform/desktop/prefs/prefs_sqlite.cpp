#include "engine/io/prefs/pref_storage.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <system_error>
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
  throw Failure{contentError(rc), std::move(reason)};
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

// The desktop's storage: one SQLite file, written a transaction per batch.
struct SqliteStorage : PrefStorage {
  DbHandle db;  // declared first so it is closed last
  std::filesystem::path file;
  std::map<std::string, PrefStore::Value> values;  // what the file held when it was opened
  Statement begin, end, upsert, erase, eraseAll;

  std::string name() const override { return file.string(); }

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

  bool commit(const Batch& batch, std::string* reason) override {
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
    } catch (const Failure& f) {
      upsert.clear();
      erase.clear();
      if (sqlite3_get_autocommit(db.get()) == 0) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      }
      *reason = f.reason;
      return false;
    }
    return true;
  }

  // Opens `path` as a store and loads it; throws Failure. Warnings about single bad rows are
  // collected in `rowWarnings` and only worth showing if the whole open succeeds.
  void connect(const std::filesystem::path& path, std::vector<std::string>& rowWarnings) {
    file = path;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    db.reset(raw);  // a handle comes back even when opening fails, and must be closed
    if (rc != SQLITE_OK) {
      throw Failure{false, std::string("cannot open: ") +
                               (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))};
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // The file comes from outside: its schema must not get to run anything on our behalf.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    exec(raw, "PRAGMA cell_size_check = ON");
    if (sqlite3_db_readonly(raw, "main") == 1) throw Failure{false, "the file is read-only"};

    // Look before changing anything, so a file that is not ours is moved aside untouched.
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

    const bool fresh = objects.empty() && appId == 0 && version == 0;
    if (!fresh) checkSchema(raw, appId, version, objects);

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

  // Reads every row, keeping only those that hold a well-formed value.
  void load(sqlite3* db, std::vector<std::string>& rowWarnings) {
    Statement rows(db, "SELECT key, type, ival, rval, tval FROM prefs");
    size_t bad = 0;
    while (rows.step()) {
      std::string key;
      std::string problem;
      std::optional<PrefStore::Value> value = readRow(rows.get(), key, problem);
      if (value) {
        values.insert_or_assign(std::move(key), std::move(*value));
        continue;
      }
      if (++bad <= kMaxRowWarnings) {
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
                                                 std::string& problem) {
    if (sqlite3_column_type(s, 0) != SQLITE_TEXT) {
      problem = "the key is not text";
      return std::nullopt;
    }
    // Sizes are looked at before anything is copied: a huge row costs no more than its reading.
    if (static_cast<size_t>(sqlite3_column_bytes(s, 0)) > PrefStore::kMaxKeyBytes) {
      key = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), 60);
      problem = "the key is longer than " + std::to_string(PrefStore::kMaxKeyBytes) + " bytes";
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
    for (Statement* s : {&begin, &end, &upsert, &erase, &eraseAll}) *s = Statement();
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

  auto storage = std::make_unique<SqliteStorage>();
  std::vector<std::string> rowWarnings;
  try {
    storage->connect(file, rowWarnings);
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
    try {
      storage->connect(file, rowWarnings);
    } catch (const Failure& again) {
      say("preference store " + name + ": cannot start a fresh store: " + oneLine(again.reason));
      return nullptr;
    }
  }
  for (const auto& line : rowWarnings) say(line);
  std::map<std::string, PrefStore::Value> values = std::move(storage->values);
  return PrefStore::over(std::move(storage), std::move(values), warn);
}

}  // namespace lb
