// The store on a disk that fills up, and on a store or folder that can only be read: what was
// saved is read, what cannot be written is said and kept in memory, and saving starts again once
// it can.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/io/prefs/pref_store.h"
#include "tests/prefs/store_fixture.h"
#include "tests/support/mounts.h"

namespace lb {
namespace {

namespace fs = std::filesystem;

class DiskTest : public test::StoreFixture {
 protected:
  bool said(const std::string& part) const {
    for (const auto& line : warnings_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::string allSaid() const {
    std::string out;
    for (const auto& line : warnings_) out += line + "\n";
    return out;
  }
};

// A run of the game writes a key or two every second (the king's life, the clock) and now and
// then unlocks a story. On a disk with 200 KB free every commit must go through, and every
// unlock be there in the next run and the one after.
TEST_F(DiskTest, ANearlyFullDiskKeepsEveryChange) {
  std::string why;
  const auto disk = test::smallDisk(dir_ / "disk", 456 << 10, &why);
  ASSERT_NE(disk, nullptr) << why;
  test::fillDisk(disk->path() / "other-files", 200 << 10);
  const fs::path file = disk->path() / "prefs.sqlite";
  constexpr int kCommits = 400;
  {
    auto store = openStore(file);
    ASSERT_NE(store, nullptr) << allSaid();
    store->setInt("HeartNum", 15);
    for (int i = 0; i < kCommits; ++i) {
      store->setFloat("SurplusLife", 70.0f - 0.17f * static_cast<float>(i));
      store->setString("offTime", "2026-01-01 12:" + std::to_string(i));
      if (i % 80 == 40) store->setInt("isCanStory" + std::to_string(i / 80 + 1), 1);
      store->commit();
      ASSERT_FALSE(store->writesFail()) << "commit " << i << ": " << allSaid();
    }
    EXPECT_EQ(store->commitCount(), static_cast<uint64_t>(kCommits));
    EXPECT_TRUE(warnings_.empty()) << allSaid();
  }
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto store = openStore(file);
    ASSERT_NE(store, nullptr) << allSaid();
    for (int story = 1; story <= 5; ++story)
      EXPECT_EQ(store->getInt("isCanStory" + std::to_string(story)), 1) << story;
    EXPECT_EQ(store->getString("offTime"), "2026-01-01 12:" + std::to_string(kCommits - 1));
    store->setInt("run" + std::to_string(run), 1);
    store->commit();
    EXPECT_FALSE(store->writesFail()) << allSaid();
  }
  auto store = openStore(file);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getInt("run0"), 1);
  EXPECT_EQ(store->getInt("run1"), 1);
  EXPECT_TRUE(warnings_.empty()) << allSaid();
}

// With no room at all, changes are not reported as kept: the store says it, keeps them in
// memory and writes them at the first retry after room is made.
TEST_F(DiskTest, AFullDiskIsSaidAndSavingResumesWhenThereIsRoom) {
  std::string why;
  const auto disk = test::smallDisk(dir_ / "disk", 456 << 10, &why);
  ASSERT_NE(disk, nullptr) << why;
  const fs::path file = disk->path() / "prefs.sqlite";
  const fs::path filler = disk->path() / "other-files";
  auto store = openStore(file);
  ASSERT_NE(store, nullptr);
  store->setInt("HeartNum", 15);
  store->commit();
  ASSERT_FALSE(store->writesFail());

  test::fillDisk(filler, 0);
  store->setInt("HeartNum", 14);
  store->setString("Pic0", std::string(40000, 'p'));  // needs pages the file does not have
  store->tick(0.0);
  store->tick(1.0);
  EXPECT_TRUE(store->writesFail());
  EXPECT_TRUE(store->hasPending());
  EXPECT_EQ(store->getInt("HeartNum"), 14);
  EXPECT_TRUE(said("could not save changes")) << allSaid();
  {
    std::vector<std::string> ignored;
    auto other = PrefStore::open(file, [&](const std::string& l) { ignored.push_back(l); });
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getInt("HeartNum"), 15);  // nothing half written
  }

  fs::remove(filler);
  store->tick(2.0);
  EXPECT_FALSE(store->writesFail()) << allSaid();
  EXPECT_FALSE(store->hasPending());
  EXPECT_TRUE(said("saving works again")) << allSaid();
  store.reset();
  auto again = openStore(file);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getInt("HeartNum"), 14);
  EXPECT_EQ(again->getString("Pic0").size(), 40000u);
}

// A disk filled by something else while the log still holds changes to pages the file already
// has: the log is folded back into the file and emptied, which makes room for the commit that
// found the disk full.
TEST_F(DiskTest, ALogHoldingChangesIsFoldedBackToMakeRoom) {
  std::string why;
  const auto disk = test::smallDisk(dir_ / "disk", 2 << 20, &why);
  ASSERT_NE(disk, nullptr) << why;
  const fs::path file = disk->path() / "prefs.sqlite";
  {
    auto store = openStore(file);
    ASSERT_NE(store, nullptr);
    store->setString("Pic0", std::string(3000, '-'));
    store->commit();
  }  // the last connection to close folds the log back
  auto store = openStore(file);
  ASSERT_NE(store, nullptr);
  for (int i = 0; i < 30; ++i) {
    store->setString("Pic0", std::string(3000, static_cast<char>('a' + i % 26)));
    store->commit();
  }
  ASSERT_GT(fs::file_size(file.string() + "-wal"), 64u << 10);  // the changes are in the log
  test::fillDisk(disk->path() / "other-files", 0);
  store->setString("Pic0", std::string(3000, 'z'));
  store->commit();
  EXPECT_FALSE(store->writesFail()) << allSaid();
  EXPECT_FALSE(store->hasPending());
  store.reset();
  auto again = openStore(file);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getString("Pic0"), std::string(3000, 'z'));
  EXPECT_TRUE(warnings_.empty()) << allSaid();
}

// A store that can only be read (the file, or the whole data folder) is read as it is, says
// that changes cannot be kept, keeps them in memory, and writes them once it can be written.
TEST_F(DiskTest, AReadOnlyStoreIsReadAndSavingResumesWhenWritable) {
  struct Case {
    const char* name;
    bool wholeFolder;
  };
  const Case cases[] = {{"the store file", false}, {"the data folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / (std::string(c.wholeFolder ? "folder" : "file") + "-data");
    const fs::path file = folder / "prefs.sqlite";
    {
      auto store = openStore(file);
      ASSERT_NE(store, nullptr);
      store->setInt("HeartNum", 9);
      store->setInt("isCanStory3", 1);
      store->commit();
    }
    std::string why;
    auto view = test::readOnlyView(c.wholeFolder ? folder : file, &why);
    ASSERT_NE(view, nullptr) << why;
    warnings_.clear();
    auto store = openStore(file);
    ASSERT_NE(store, nullptr) << allSaid();
    EXPECT_EQ(store->getInt("HeartNum"), 9);
    EXPECT_EQ(store->getInt("isCanStory3"), 1);
    EXPECT_TRUE(store->writesFail());
    ASSERT_EQ(warnings_.size(), 1u) << allSaid();
    EXPECT_NE(warnings_[0].find("changes cannot be kept"), std::string::npos) << warnings_[0];
    EXPECT_NE(warnings_[0].find(file.string()), std::string::npos) << warnings_[0];

    store->setInt("HeartNum", 8);
    store->tick(0.0);
    store->tick(1.0);
    EXPECT_TRUE(store->writesFail());
    EXPECT_TRUE(store->hasPending());
    EXPECT_EQ(store->getInt("HeartNum"), 8);

    view.reset();  // writable again
    store->tick(2.0);
    EXPECT_FALSE(store->writesFail()) << allSaid();
    EXPECT_FALSE(store->hasPending());
    store.reset();
    auto again = openStore(file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getInt("HeartNum"), 8);
    EXPECT_EQ(again->getInt("isCanStory3"), 1);
  }
}

}  // namespace
}  // namespace lb
