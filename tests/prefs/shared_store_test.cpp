// Several instances of the game on one data folder: a new folder is made into a store once, by
// whichever comes first, and each instance's commits reach the others.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/prefs/pref_store.h"
#include "tests/prefs/store_fixture.h"

namespace lb {
namespace {

namespace fs = std::filesystem;

// What a child instance ended with.
enum Outcome { kShared = 0, kWarned = 3, kNoStore = 4, kNeverSawTheOthers = 5 };

// Pipes that hold every instance at the same point until the test lets them all go at once.
struct Gate {
  int fds[2] = {-1, -1};
  Gate() {
    if (pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  void wait() const {
    char c = 0;
    if (read(fds[0], &c, 1) < 0) _exit(6);
  }
  void open() {  // every read returns at once
    close(fds[1]);
    fds[1] = -1;
  }
  ~Gate() {
    for (const int fd : fds)
      if (fd >= 0) close(fd);
  }
};

// One instance: opens the store as the game starts, unlocks its own story and commits; once
// every instance has committed, its next frame must have taken in all their unlocks.
[[noreturn]] void runInstance(const fs::path& file, int index, int instances, Gate& start,
                              int committed, Gate& look) {
  for (Gate* g : {&start, &look}) {
    close(g->fds[1]);
    g->fds[1] = -1;
  }
  start.wait();
  auto store = PrefStore::open(file, [](const std::string&) { _exit(kWarned); });
  if (!store) _exit(kNoStore);
  store->setInt("isCanStory" + std::to_string(index), 1);
  store->commit();
  if (write(committed, "c", 1) != 1) _exit(6);
  close(committed);  // the test stops waiting once every instance has written or ended
  look.wait();
  store->tick(0.0);
  int seen = 0;
  for (int i = 0; i < instances; ++i) seen += store->getInt("isCanStory" + std::to_string(i));
  _exit(seen == instances ? kShared : kNeverSawTheOthers);
}

class SharedStoreTest : public test::StoreFixture {};

TEST_F(SharedStoreTest, InstancesStartingTogetherOnANewFolderShareOneStore) {
  for (const int instances : {2, 4}) {
    for (int round = 0; round < 15; ++round) {
      SCOPED_TRACE(std::to_string(instances) + " instances, round " + std::to_string(round));
      const fs::path folder =
          dir_ / ("data-" + std::to_string(instances) + "-" + std::to_string(round));
      const fs::path file = folder / "prefs.sqlite";
      Gate start, look;
      int committed[2];
      ASSERT_EQ(pipe(committed), 0);
      std::vector<pid_t> children;
      for (int i = 0; i < instances; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          close(committed[0]);
          runInstance(file, i, instances, start, committed[1], look);
        }
        children.push_back(pid);
      }
      close(committed[1]);
      start.open();
      char c = 0;
      for (int i = 0; i < instances; ++i) {
        if (read(committed[0], &c, 1) != 1) break;  // an instance that stopped early says why below
      }
      close(committed[0]);
      look.open();
      for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kShared);
      }
      auto store = openStore(file);
      ASSERT_NE(store, nullptr);
      for (int i = 0; i < instances; ++i)
        EXPECT_EQ(store->getInt("isCanStory" + std::to_string(i)), 1) << i;
      for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".broken"), std::string::npos) << entry.path();
      EXPECT_TRUE(warnings_.empty()) << warnings_.front();
      ASSERT_FALSE(HasFailure());
    }
  }
}

// Within one running instance: what another writes is taken in at the next look, key by key,
// except a change of its own that is still waiting for its commit, which wins.
TEST_F(SharedStoreTest, AnotherInstancesCommitsAreTakenInKeyByKey) {
  auto mine = openStore();
  auto other = openStore();
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(other, nullptr);
  mine->setInt("HeartNum", 15);
  mine->setInt("finalHero", 1);
  mine->setString("offTime", "noon");
  mine->commit();
  std::vector<std::string> heard;
  mine->setObserver([&](PrefStore::Op op, const std::string& key, const PrefStore::Value*) {
    heard.push_back((op == PrefStore::Op::Delete ? "delete " : "set ") + key);
  });

  other->tick(0.0);
  other->setInt("HeartNum", 14);    // a life spent there
  other->setInt("isCanStory1", 1);  // and a story unlocked
  other->remove("offTime");
  other->setInt("finalHero", 4);
  mine->setInt("finalHero", 2);  // chosen here meanwhile, not committed yet
  other->commit();
  heard.clear();

  mine->tick(10.0);
  EXPECT_EQ(mine->getInt("HeartNum"), 14);
  EXPECT_EQ(mine->getInt("isCanStory1"), 1);
  EXPECT_FALSE(mine->has("offTime"));
  EXPECT_EQ(mine->getInt("finalHero"), 2);
  EXPECT_EQ(heard, (std::vector<std::string>{"delete offTime", "set HeartNum", "set isCanStory1"}));

  // The next life spent here counts from what was stored there.
  mine->setInt("HeartNum", mine->getInt("HeartNum") - 1);
  mine->commit();
  mine.reset();
  other.reset();
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getInt("HeartNum"), 13);
  EXPECT_EQ(store->getInt("isCanStory1"), 1);
  EXPECT_EQ(store->getInt("finalHero"), 2);
  EXPECT_FALSE(store->has("offTime"));
}

}  // namespace
}  // namespace lb
