/*
 * Tests a preference store both through its own calls and through what ends up in its SQLite file.
 * Values are set in memory, reach the file by commit(), tick() or clear(), and are read back by a
 * new store opened after the first has gone out of scope. RawDb, a second connection, looks at
 * rows while a store is open and plants rows or schemas the store must refuse. Warnings gather in
 * the fixture's warnings_ across opens, so tests that count them for one open clear the list
 * first. For files that cannot be used, a maker function builds the file and one parameterised
 * test checks that it is moved aside, byte for byte.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/io/prefs/pref_store.h"
#include "tests/prefs/store_fixture.h"

namespace lb {
namespace {

using test::StoreFixture;
namespace fs = std::filesystem;

// A second connection to the file, as another process would see it.
class RawDb {
 public:
  // Uses EXPECT because ASSERT returns from the function, which a constructor does not allow. The
  // timeout makes a statement wait up to 1000 ms for another connection's lock before it fails
  // with a busy error.
  explicit RawDb(const fs::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 1000);
  }
  // Closing the last connection to a database in WAL mode folds the log into the file and deletes
  // it, unless keepLog() was called before.
  ~RawDb() { sqlite3_close(db_); }
  // Leaves the write-ahead log beside the file on close, as a killed process would.
  void keepLog() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }
  // Runs one or more statements and fails the test, without stopping it, if SQLite reports an
  // error. SQLite allocates the message, so sqlite3_free() must release it; it accepts null, which
  // is what success leaves.
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }
  int64_t count() { return queryInt("SELECT count(*) FROM prefs"); }
  // Returns the first column of the first row, or -1 when the query gives no row, so a missing key
  // does not pass for a stored 0. The key must be put into the SQL by the caller.
  int64_t queryInt(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    int64_t v = -1;
    if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Reads in binary so that files can be compared byte for byte. A file that cannot be opened reads
// as an empty string.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The bytes are flushed when the stream is destroyed on return, so the
// file is complete for whoever opens it next.
void writeAll(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

using PrefStoreTest = StoreFixture;

TEST_F(PrefStoreTest, ValuesSurviveCommitAndReopen) {
  // The length of 34 is given because the literal holds a nul byte: without it the string would
  // end after the two dashes. The key therefore checks quoting and embedded nuls at once.
  const std::string oddKey = std::string("quote' \"; DROP TABLE prefs; --\0nul", 34);
  const std::string utf8 = "\xe7\x8e\x8b \xf0\x9f\x91\x91 caf\xc3\xa9";
  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    store->setInt("HeartNum", 15);
    store->setInt("min", std::numeric_limits<int32_t>::min());
    store->setInt("max", std::numeric_limits<int32_t>::max());
    store->setFloat("SurplusLife", 69.25f);
    store->setFloat("tiny", std::numeric_limits<float>::denorm_min());
    store->setFloat("inf", -std::numeric_limits<float>::infinity());
    store->setFloat("nan", std::numeric_limits<float>::quiet_NaN());
    store->setString("offTime", "2024-05-01 12:30:00");
    store->setString("empty", "");
    store->setString("utf8", utf8);
    store->setString(oddKey, "odd");
    store->setString("", "empty key");
    // The key changes type before the commit, so one row must remain and it must be the text. The
    // final getInt() with fallback -1 checks that the integer is gone.
    store->setInt("overwritten", 1);
    store->setString("overwritten", "now text");
    store->commit();
    EXPECT_FALSE(store->hasPending());
  }
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(warnings_.empty()) << warnings_.front();
  // Fifteen names would be too many: "overwritten" is set twice but counts once, which leaves 13
  // keys, among them the one whose name is empty.
  EXPECT_EQ(store->all().size(), 13u);
  EXPECT_EQ(store->getInt("HeartNum"), 15);
  EXPECT_EQ(store->getInt("min"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(store->getInt("max"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(store->getFloat("SurplusLife"), 69.25f);
  EXPECT_EQ(store->getFloat("tiny"), std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(store->getFloat("inf"), -std::numeric_limits<float>::infinity());
  // NaN differs from itself, so it needs isnan() instead of EXPECT_EQ. SQLite stores a bound NaN
  // as NULL, which makes this a case of its own, and the fallback of 1 ensures that a lost value
  // fails the check.
  EXPECT_TRUE(std::isnan(store->getFloat("nan", 1.0f)));
  EXPECT_EQ(store->getString("offTime"), "2024-05-01 12:30:00");
  EXPECT_TRUE(store->has("empty"));
  // The fallback is not empty, so a stored empty text can be told from a missing key.
  EXPECT_EQ(store->getString("empty", "fallback"), "");
  EXPECT_EQ(store->getString("utf8"), utf8);
  EXPECT_EQ(store->getString(oddKey), "odd");
  // A prefix of the odd key must not match, which would happen if keys were cut or compared short.
  EXPECT_FALSE(store->has(oddKey.substr(0, 10)));
  EXPECT_EQ(store->getString(""), "empty key");
  EXPECT_EQ(store->getString("overwritten"), "now text");
  EXPECT_EQ(store->getInt("overwritten", -1), -1);
}

// Reads do not convert between types. The text "12" read as an integer gives the fallback -1, not
// 12, and the integer 7 read as a float gives -1. The three reads after the loop check the default
// fallbacks: 0, 0 and empty text.
TEST_F(PrefStoreTest, AnotherTypeOrMissingKeyReadsAsFallback) {
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  store->setInt("i", 7);
  store->setFloat("f", 2.5f);
  store->setString("s", "12");
  struct Case {
    const char* key;
    int32_t asInt;
    float asFloat;
    std::string asString;
  };
  const Case cases[] = {
      {"i", 7, -1.0f, "fb"},
      {"f", -1, 2.5f, "fb"},
      {"s", -1, -1.0f, "12"},
      {"missing", -1, -1.0f, "fb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store->getInt(c.key, -1), c.asInt);
    EXPECT_EQ(store->getFloat(c.key, -1.0f), c.asFloat);
    EXPECT_EQ(store->getString(c.key, "fb"), c.asString);
  }
  EXPECT_EQ(store->getInt("missing"), 0);
  EXPECT_EQ(store->getFloat("missing"), 0.0f);
  EXPECT_EQ(store->getString("missing"), "");
}

TEST_F(PrefStoreTest, DeleteAndClearReachTheFile) {
  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    store->setInt("a", 1);
    store->setInt("b", 2);
    store->setInt("c", 3);
    store->commit();
    store->remove("b");
    // Removing a key that does not exist is allowed and must not disturb the removal of "b"
    // waiting beside it.
    store->remove("never-there");
    EXPECT_FALSE(store->has("b"));
    EXPECT_TRUE(store->hasPending());
    store->commit();
  }
  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->all().size(), 2u);
    EXPECT_FALSE(store->has("b"));
    store->setInt("pending", 4);
    // Delete-all is written at once, without commit(), and takes the pending change with it.
    store->clear();
    EXPECT_TRUE(store->all().empty());
    EXPECT_FALSE(store->hasPending());
    // The count goes through a separate connection while the store is still open, so it sees what
    // was committed to the file and not what the store holds in memory.
    EXPECT_EQ(RawDb(file_).count(), 0);
    store->setInt("after", 5);
    store->commit();
  }
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->all().size(), 1u);
  EXPECT_EQ(store->getInt("after"), 5);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(PrefStoreTest, AKeyUsedEveryFrameReadsAndSavesAsIfLookedUpAnew) {
  // The game reads and writes a few keys every frame; whatever the store keeps to find them
  // quickly must follow removal, a delete-all and commits.
  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    struct Step {
      const char* what;
      // Each step runs against the state left by the steps before it, so their order matters:
      // "removed" is only meaningful after a write, and the changes after a commit test a key that
      // is no longer pending.
      std::function<void()> act;
      float gauge;  // what "gauge" reads afterwards (-1: absent)
    };
    const std::vector<Step> steps = {
        {"written and read back", [&] { store->setFloat("gauge", 0.5f); }, 0.5f},
        {"another key in between", [&] { store->setFloat("other", 9); }, 0.5f},
        {"removed", [&] { store->remove("gauge"); }, -1},
        {"written again", [&] { store->setFloat("gauge", 0.25f); }, 0.25f},
        {"committed, then changed",
         [&] {
           store->commit();
           store->setFloat("gauge", 0.75f);
         },
         0.75f},
        {"a delete-all", [&] { store->clear(); }, -1},
        {"written after the delete-all", [&] { store->setFloat("gauge", 0.125f); }, 0.125f},
        {"committed, then changed again",
         [&] {
           store->commit();
           store->setFloat("gauge", 0.875f);
           store->setFloat("gauge", 0.875f);
         },
         0.875f},
    };
    for (const auto& step : steps) {
      step.act();
      // Exact comparison works because the values, such as 0.125 and 0.875, are exact in binary.
      // Since they are all positive, -1 can serve both as the fallback and as the mark for an
      // absent key, which has() must confirm.
      EXPECT_EQ(store->getFloat("gauge", -1), step.gauge) << step.what;
      EXPECT_EQ(store->has("gauge"), step.gauge >= 0) << step.what;
    }
    store->commit();
  }
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getFloat("gauge", -1), 0.875f);
  // "other" was set before the delete-all and not written again, so it must not come back from the
  // file, even though a commit had already saved it.
  EXPECT_FALSE(store->has("other"));
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(PrefStoreTest, ObserverHearsEveryChangeAsItHappens) {
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  std::vector<std::string> heard;
  // The value pointer is null for a removal and for a delete-all, which is why the line gets its
  // "=" part conditionally. A delete-all also passes an empty key, hence the expected "clear "
  // with nothing after the space.
  store->setObserver([&](PrefStore::Op op, const std::string& key, const PrefStore::Value* value) {
    std::string line = op == PrefStore::Op::Set      ? "set "
                       : op == PrefStore::Op::Delete ? "del "
                                                     : "clear ";
    line += key;
    if (value != nullptr) {
      line += '=';
      line += std::visit(
          [](const auto& v) {
            // std::to_string has no overload for strings, so text is returned as it is. The float
            // 0.5 becomes "0.500000", as in the expected list.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
              return v;
            } else {
              return std::to_string(v);
            }
          },
          *value);
    }
    // The change is visible to the observer already, before any commit.
    line += store->has(key) ? " (has)" : "";
    heard.push_back(line);
  });
  store->setInt("n", 1);
  store->setInt("n", 1);  // the same value again is still a write the game made
  store->setFloat("f", 0.5f);
  store->setString("s", "x");
  store->remove("n");
  store->clear();
  const std::vector<std::string> expected = {
      "set n=1 (has)", "set n=1 (has)", "set f=0.500000 (has)", "set s=x (has)", "del n", "clear "};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(store->commitCount(), 1u);  // only clear() committed
}

TEST_F(PrefStoreTest, WritesInOneIntervalMakeOneCommit) {
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  RawDb other(file_);
  const uint64_t before = store->commitCount();
  // This tick comes before any change and sets the start of the interval, so the writes that
  // follow have to wait for 11.0.
  store->tick(10.0);
  for (int frame = 0; frame < 59; ++frame) {
    store->setFloat("SurplusLife", 70.0f - static_cast<float>(frame));
    store->setInt("frame", frame);
    // The last of the 59 frames ticks at 10.0 + 58/60, about 10.97, which is still less than one
    // second after the first tick. Nothing may have been written by then, as the other connection
    // confirms with a count of 0.
    store->tick(10.0 + frame / 60.0);
  }
  EXPECT_EQ(store->commitCount(), before);
  EXPECT_TRUE(store->hasPending());
  EXPECT_EQ(other.count(), 0);

  store->tick(11.0);
  EXPECT_EQ(store->commitCount(), before + 1);
  EXPECT_FALSE(store->hasPending());
  // Frame 58 was the last write, so the single commit must hold the latest value and not an
  // earlier one from the batch.
  EXPECT_EQ(other.queryInt("SELECT ival FROM prefs WHERE key = 'frame'"), 58);

  // Nothing changed: ticking commits nothing; the same value again is no change.
  store->setInt("frame", 58);
  store->tick(20.0);
  EXPECT_EQ(store->commitCount(), before + 1);
  // A change after a quiet spell goes out at the next tick, then batching resumes.
  store->setInt("frame", 59);
  store->tick(20.1);
  EXPECT_EQ(store->commitCount(), before + 2);
  store->setInt("frame", 60);
  // The last commit was at 20.1, so 20.6 is half an interval later and too early, while 21.1
  // completes the second.
  store->tick(20.6);
  EXPECT_EQ(store->commitCount(), before + 2);
  store->tick(21.1);
  EXPECT_EQ(store->commitCount(), before + 3);
  EXPECT_EQ(other.queryInt("SELECT ival FROM prefs WHERE key = 'frame'"), 60);
}

// With an interval of 0.25, a change made after the tick at 0.0 stays pending at 0.2 and is
// written at 0.25. The limit itself counts as reached.
TEST_F(PrefStoreTest, CommitIntervalAndExplicitCommit) {
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  store->setCommitInterval(0.25);
  store->tick(0.0);
  store->setInt("k", 1);
  store->tick(0.2);
  EXPECT_EQ(store->commitCount(), 0u);
  store->tick(0.25);
  EXPECT_EQ(store->commitCount(), 1u);

  store->setInt("k", 2);
  store->commit();
  EXPECT_EQ(store->commitCount(), 2u);
  store->commit();  // nothing pending: no empty transaction
  EXPECT_EQ(store->commitCount(), 2u);
  // An explicit commit restarts the interval from the next tick.
  store->tick(5.0);
  store->setInt("k", 3);
  // The previous commit made by a tick was at 0.25, so a store that still counted from there would
  // write here. Counting from the tick at 5.0, only 0.2 has passed, and the write is due at 5.25.
  store->tick(5.2);
  EXPECT_EQ(store->commitCount(), 2u);
  store->tick(5.25);
  EXPECT_EQ(store->commitCount(), 3u);
}

TEST_F(PrefStoreTest, FailedCommitKeepsChangesAndRetries) {
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  store->setInt("k", 1);
  store->commit();
  {
    RawDb other(file_);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write. The
    // store can still read, but its commits fail until the ROLLBACK below.
    other.exec("BEGIN IMMEDIATE");  // another writer holds the file
    store->setInt("k", 2);
    store->tick(0.0);
    store->commit();
    store->tick(1.0);
    EXPECT_EQ(store->commitCount(), 1u);
    EXPECT_TRUE(store->hasPending());
    EXPECT_EQ(store->getInt("k"), 2);
    ASSERT_EQ(warnings_.size(), 1u);  // once, not at every try
    EXPECT_NE(warnings_[0].find("could not save"), std::string::npos) << warnings_[0];
    other.exec("ROLLBACK");
  }
  store->tick(2.0);
  // The tick after the lock is released saves the pending change without a new set. The commit
  // count goes from 1 to 2, so failed tries were not counted, and the recovery adds the second
  // warning.
  EXPECT_EQ(store->commitCount(), 2u);
  EXPECT_FALSE(store->hasPending());
  EXPECT_EQ(RawDb(file_).queryInt("SELECT ival FROM prefs WHERE key = 'k'"), 2);
  EXPECT_EQ(warnings_.size(), 2u);
}

// Closing a store does not commit. A changed value, a new key and a removal are left pending, one
// of each kind, and the next open must find the state of the last commit.
TEST_F(PrefStoreTest, DroppingTheStoreLosesPendingChanges) {
  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    store->setInt("kept", 1);
    store->setInt("changed", 1);
    store->commit();
    store->setInt("changed", 2);
    store->setInt("lost", 3);
    store->remove("kept");
  }
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getInt("kept"), 1);
  EXPECT_EQ(store->getInt("changed"), 1);
  EXPECT_FALSE(store->has("lost"));
}

TEST_F(PrefStoreTest, MissingFoldersAreCreated) {
  const fs::path nested = dir_ / "a" / "b" / "prefs.db";
  {
    auto store = openStore(nested);
    ASSERT_NE(store, nullptr);
    store->setString("k", "v");
    store->commit();
  }
  EXPECT_TRUE(fs::is_regular_file(nested));
  auto store = openStore(nested);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getString("k"), "v");
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(PrefStoreTest, UnreachableFileGivesNullWithAWarning) {
  writeAll(dir_ / "plain", "not a folder");
  fs::create_directories(dir_ / "folder.db");
  // These are a path whose parent is a plain file, so its folder cannot be made, a path that is
  // itself a folder, and no path at all. Opening gives null here, unlike a readable file with bad
  // content, which is moved aside and replaced.
  const fs::path cases[] = {dir_ / "plain" / "prefs.db", dir_ / "folder.db", fs::path()};
  for (const auto& file : cases) {
    SCOPED_TRACE(file.string());
    warnings_.clear();
    EXPECT_EQ(openStore(file), nullptr);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find(file.string()), std::string::npos) << warnings_[0];
  }
  // A file it could not reach is left where it is, never moved aside.
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.db"));
  EXPECT_FALSE(fs::exists(dir_ / "folder.db.broken-1"));
}

// Without a file there is nothing to wait for, so changes do not become pending, and neither
// commit() nor clear() raises the count. For a store with a file, clear() counts as one commit.
TEST_F(PrefStoreTest, InMemoryStoreNeverPends) {
  auto store = PrefStore::inMemory();
  ASSERT_NE(store, nullptr);
  store->setInt("a", 1);
  store->setFloat("b", 2.0f);
  store->remove("a");
  EXPECT_FALSE(store->hasPending());
  store->tick(0.0);
  store->tick(100.0);
  store->commit();
  store->clear();
  EXPECT_EQ(store->commitCount(), 0u);
  EXPECT_TRUE(store->all().empty());
  store->setString("s", "x");
  EXPECT_EQ(store->getString("s"), "x");
}

// Fixtures of files that cannot be read as a store. Each writes `file` (and maybe companions).
struct BrokenCase {
  const char* name;
  // Called before any store opens the file under test, and must leave no connection open, because
  // the test reads the bytes right after it.
  void (*make)(const fs::path& file);
  const char* reason;  // a word the warning must contain
};

// GoogleTest finds this overload by argument type and prints the case's name in messages, instead
// of the raw bytes of a struct that holds pointers.
void PrintTo(const BrokenCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
void randomBytes(const fs::path& file) {
  std::mt19937 rng(7);
  std::string bytes(5000, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  writeAll(file, bytes);
}

// A sound SQLite database that belongs to something else. In WAL mode with the log kept on close,
// the table and its row are still in the "-wal" file, so moving the main file alone would lose
// them.
void foreignDatabase(const fs::path& file) {
  RawDb db(file);
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("CREATE TABLE scores (name TEXT, points INTEGER)");
  db.exec("INSERT INTO scores VALUES ('someone', 3)");
  db.keepLog();
}

// The table has the right name but two columns, where the store's rows have five. The id and
// version are set as well, because the reason expected here is the shape and not the "not a
// preference store" that foreignDatabase gets.
void wrongShape(const fs::path& file) {
  RawDb db(file);
  db.exec("CREATE TABLE prefs (key TEXT PRIMARY KEY, value BLOB)");
  db.exec("PRAGMA application_id = 1279414355");
  db.exec("PRAGMA user_version = 1");
}

// The store creates its own schema and is closed before the trigger is added. With such a trigger
// each insert would empty the table, so values could not be kept even though the table itself
// looks right.
void extraTrigger(const fs::path& file) {
  { lb::PrefStore::open(file, nullptr); }
  RawDb db(file);
  db.exec("CREATE TRIGGER t AFTER INSERT ON prefs BEGIN DELETE FROM prefs; END");
}

// Starts from a store the code itself created, so that the version is the one thing that differs.
// The number 9 must appear in the warning.
void newerVersion(const fs::path& file) {
  { lb::PrefStore::open(file, nullptr); }
  RawDb(file).exec("PRAGMA user_version = 9");
}

// The store is closed before the file is read, which folds the log in, so the 2000 texts of 100
// bytes are in the main file. The size check keeps the loop inside the string.
void damagedPages(const fs::path& file) {
  {
    auto store = lb::PrefStore::open(file, nullptr);
    for (int i = 0; i < 2000; ++i) {
      store->setString("key" + std::to_string(i), std::string(100, 'a' + i % 26));
    }
    store->commit();
  }
  std::string bytes = readAll(file);
  ASSERT_GT(bytes.size(), 40000u);
  std::mt19937 rng(11);
  // Overwrites bytes 12288 to 24575 and leaves the start of the file alone. The header still says
  // it is an SQLite database, so the damage lies in the pages behind it, unlike in randomBytes().
  for (size_t i = 4096 * 3; i < 4096 * 6; ++i) bytes[i] = static_cast<char>(rng());
  writeAll(file, bytes);
}

// Adds a log to the unreadable file, to check that the companion is moved too, even when the log
// itself is not a valid one.
void randomBytesWithLog(const fs::path& file) {
  randomBytes(file);
  writeAll(fs::path(file.string() + "-wal"), "leftover");
}

class BrokenFileTest : public StoreFixture, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFileTest, IsMovedAsideAndAFreshStoreWorks) {
  const BrokenCase& c = GetParam();
  // ASSERT in a maker returns from the maker alone, so this check is what stops the test when
  // building the file failed.
  ASSERT_NO_FATAL_FAILURE(c.make(file_));
  const std::string original = readAll(file_);
  const fs::path wal = file_.string() + "-wal";
  // Taken before the store opens, since opening replaces the file. An empty string stands for "no
  // log", and the checks on the moved log are then skipped.
  const std::string originalWal = fs::exists(wal) ? readAll(wal) : std::string();

  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find(file_.string()), std::string::npos) << warnings_[0];
    EXPECT_NE(warnings_[0].find("prefs.db.broken-1"), std::string::npos) << warnings_[0];
    EXPECT_NE(warnings_[0].find(c.reason), std::string::npos) << warnings_[0];
    EXPECT_TRUE(store->all().empty());
    store->setInt("fresh", 1);
    store->commit();
  }
  const fs::path aside = file_.string() + ".broken-1";
  EXPECT_EQ(readAll(aside), original);
  if (!originalWal.empty()) {
    // The log must carry the moved file's new name plus "-wal", because SQLite looks for a log by
    // that name. One left under the old name would sit beside the fresh store.
    EXPECT_EQ(readAll(aside.string() + "-wal"), originalWal);
    EXPECT_FALSE(fs::exists(wal));
  }

  warnings_.clear();
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(warnings_.empty()) << warnings_.front();
  EXPECT_EQ(store->getInt("fresh"), 1);
}

// The last argument names each test after its case, for example
// Files/BrokenFileTest.IsMovedAsideAndAFreshStoreWorks/RandomBytes. GoogleTest requires these
// names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenFileTest,
    ::testing::Values(BrokenCase{"RandomBytes", randomBytes, "not a database"},
                      BrokenCase{"RandomBytesWithLog", randomBytesWithLog, "not a database"},
                      BrokenCase{"ForeignDatabase", foreignDatabase, "not a preference store"},
                      BrokenCase{"WrongShape", wrongShape, "wrong shape"},
                      BrokenCase{"ExtraTrigger", extraTrigger, "unexpected trigger"},
                      BrokenCase{"NewerVersion", newerVersion, "version 9"},
                      BrokenCase{"DamagedPages", damagedPages, "damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefStoreTest, EachBrokenFileGetsItsOwnName) {
  for (int n = 1; n <= 3; ++n) {
    // Writes over the working store that the previous round left. That store was closed at the end
    // of the round, and the files already moved aside must keep their names, so the number rises
    // from 1 to 3.
    randomBytes(file_);
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(fs::exists(file_.string() + ".broken-" + std::to_string(n)));
  }
  EXPECT_EQ(warnings_.size(), 3u);
}

TEST_F(PrefStoreTest, BadRowsAreSkippedWithAWarning) {
  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    store->setInt("good", 1);
    store->setString("text", "fine");
    store->commit();
  }
  {
    RawDb db(file_);
    // The columns are key, type, integer, float and text, with types 1, 2 and 3 for the last
    // three. Each of the 11 rows breaks one rule: 4294967296 does not fit 32 bits, 1e300 does not
    // fit a float, and the last two have keys that are a blob and invalid UTF-8.
    db.exec(
        "INSERT INTO prefs VALUES "
        "('unknown type', 9, 1, NULL, NULL),"
        "('type as text', 'one', 1, NULL, NULL),"
        "('int too big', 1, 4294967296, NULL, NULL),"
        "('int as text', 1, 'seven', NULL, NULL),"
        "('float as text', 2, NULL, 'x', NULL),"
        "('float too big', 2, NULL, 1e300, NULL),"
        "('text as blob', 3, NULL, NULL, x'00ff'),"
        "('text bad utf8', 3, NULL, NULL, CAST(x'c328' AS TEXT)),"
        "('text missing', 3, NULL, NULL, NULL),"
        "(x'6b6579', 1, 5, NULL, NULL),"
        "(CAST(x'ff01' AS TEXT), 1, 5, NULL, NULL)");
  }
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->all().size(), 2u);
  EXPECT_EQ(store->getInt("good"), 1);
  EXPECT_EQ(store->getString("text"), "fine");
  // Eight lines name single keys; the rest are summed up in one.
  ASSERT_EQ(warnings_.size(), 9u);
  EXPECT_NE(warnings_[0].find("skipped key \"unknown type\""), std::string::npos) << warnings_[0];
  // Eleven bad rows less the eight named ones leave three for the summary line.
  EXPECT_NE(warnings_[8].find("3 more"), std::string::npos) << warnings_[8];
  for (const auto& line : warnings_) EXPECT_NE(line.find(file_.string()), std::string::npos);
  EXPECT_FALSE(fs::exists(file_.string() + ".broken-1"));

  // Writing or deleting a bad key replaces its row on disk.
  store->setInt("int too big", 3);
  // The store skipped this key when loading, so it is not in memory. The removal must reach the
  // file all the same.
  store->remove("unknown type");
  store->commit();
  // The old store has to be closed first: the assignment below would open the new one before
  // destroying the old.
  store.reset();
  warnings_.clear();
  store = openStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getInt("int too big"), 3);
  EXPECT_EQ(warnings_.size(), 9u);  // 9 bad rows left: 8 named + a summary of 1
  EXPECT_NE(warnings_[8].find("1 more"), std::string::npos) << warnings_[8];
}

// A store file is input from outside: a value far longer than any the game writes (a 100 MB text
// under "offTime" cost 3.6 GB at start) is refused with a warning that says which, and the rest
// of the store is kept.
TEST_F(PrefStoreTest, OversizedKeysAndTextsAreRefusedAndTheRestKept) {
  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    store->setInt("HeartNum", 3);
    store->setString("minute", "2");
    store->commit();
  }
  const std::string limit = std::to_string(PrefStore::kMaxTextBytes);
  {
    RawDb db(file_);
    // The text is one byte over the limit and is built inside SQLite from a blob of zeros, which
    // keeps it out of the SQL string. The next insert has exactly the limit and must be kept.
    db.exec("INSERT INTO prefs VALUES ('offTime', 3, NULL, NULL, CAST(zeroblob(" +
            std::to_string(PrefStore::kMaxTextBytes + 1) + ") AS TEXT))");
    db.exec("INSERT INTO prefs VALUES ('Pic0', 3, NULL, NULL, '" +
            std::string(PrefStore::kMaxTextBytes, 'p') + "')");
    db.exec("INSERT INTO prefs VALUES ('" + std::string(PrefStore::kMaxKeyBytes + 1, 'k') +
            "', 1, 1, NULL, NULL)");
  }
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getInt("HeartNum"), 3);
  EXPECT_EQ(store->getString("minute"), "2");
  EXPECT_EQ(store->getString("Pic0").size(), PrefStore::kMaxTextBytes);  // at the limit: kept
  EXPECT_FALSE(store->has("offTime"));
  // "HeartNum", "minute" and "Pic0" remain; the long text and the long key are both left out.
  EXPECT_EQ(store->all().size(), 3u);
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_NE(warnings_[0].find("skipped key \"offTime\": its text of " +
                              std::to_string(PrefStore::kMaxTextBytes + 1) +
                              " bytes is longer than " + limit),
            std::string::npos)
      << warnings_[0];
  EXPECT_NE(warnings_[1].find("the key is longer than"), std::string::npos) << warnings_[1];
  EXPECT_FALSE(fs::exists(file_.string() + ".broken-1"));

  // Writing one is refused the same way, and the key keeps what it had.
  warnings_.clear();
  store->setString("minute", std::string(PrefStore::kMaxTextBytes + 1, 'x'));
  store->setInt(std::string(PrefStore::kMaxKeyBytes + 1, 'k'), 1);
  EXPECT_EQ(store->getString("minute"), "2");
  EXPECT_EQ(store->all().size(), 3u);
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_NE(warnings_[0].find("refused the text of"), std::string::npos) << warnings_[0];
  EXPECT_NE(warnings_[1].find("refused key"), std::string::npos) << warnings_[1];
}

// A value over the limits costs its whole size at every start it is read: it is removed the
// first time, and that is said in its warning. Other bad rows stay for whoever wrote them.
TEST_F(PrefStoreTest, ValuesOverTheLimitsAreRemovedOnce) {
  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    store->setInt("HeartNum", 3);
    store->commit();
  }
  {
    RawDb db(file_);
    db.exec("INSERT INTO prefs VALUES ('offTime', 3, NULL, NULL, CAST(zeroblob(" +
            std::to_string(PrefStore::kMaxTextBytes + 1) + ") AS TEXT))");
    db.exec("INSERT INTO prefs VALUES ('" + std::string(PrefStore::kMaxKeyBytes + 1, 'k') +
            "', 1, 1, NULL, NULL)");
    db.exec("INSERT INTO prefs VALUES ('unknown type', 9, 1, NULL, NULL)");
  }
  {
    auto store = openStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->getInt("HeartNum"), 3);
    ASSERT_EQ(warnings_.size(), 3u);
    for (const auto& line : warnings_) {
      const bool oversized = line.find("longer than") != std::string::npos;
      // Checks both directions: a line about an oversized value must report the removal, and the
      // line about the unknown type must not.
      EXPECT_EQ(line.find("; removed it from the store") != std::string::npos, oversized) << line;
    }
  }
  EXPECT_EQ(RawDb(file_).count(), 2);  // "HeartNum" and "unknown type"
  warnings_.clear();
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  // The two oversized rows are gone from the file, so they are not reported again, while the row
  // with the unknown type is still there and warns at each open.
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("skipped key \"unknown type\""), std::string::npos) << warnings_[0];
}

}  // namespace
}  // namespace lb
