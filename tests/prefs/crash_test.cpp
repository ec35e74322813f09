// A writer killed at random moments must never leave a store that fails to open or that holds
// anything but a state it had committed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "engine/io/prefs/pref_store.h"
#include "tests/prefs/store_fixture.h"

namespace lb {
namespace {

// What the writer knows about its progress, kept in a side file that outlives it. Every key on
// disk must come from one commit, numbered between `low` (known committed) and `high` (the last
// number written into memory).
struct Progress {
  int64_t low;
  int64_t high;
};

// Big enough that commits span several pages and the log fills up to checkpoints.
std::string payload(int64_t n) {
  const std::string digits = std::to_string(n);
  std::string out(24000, static_cast<char>('a' + n % 26));
  out.replace(0, digits.size(), digits);
  out.replace(out.size() - digits.size(), digits.size(), digits);
  return out;
}

void writeProgress(int fd, const Progress& p) {
  if (pwrite(fd, &p, sizeof p, 0) != static_cast<ssize_t>(sizeof p)) _exit(5);
}

[[noreturn]] void runWriter(const std::filesystem::path& file, const std::filesystem::path& side,
                            bool commitEveryTick) {
  const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) _exit(2);
  // Any warning means the last kill left something this open did not like.
  auto store = PrefStore::open(file, [](const std::string&) { _exit(3); });
  if (!store) _exit(4);
  store->setCommitInterval(commitEveryTick ? 0.0 : 0.004);
  int64_t n = store->getInt("count");
  int64_t committed = n;
  writeProgress(fd, {committed, n});
  uint64_t commits = store->commitCount();
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    ++n;
    writeProgress(fd, {committed, n});
    store->setInt("count", static_cast<int32_t>(n));
    store->setFloat("quarter", static_cast<float>(n) * 0.25f);
    store->setString("payload", payload(n));
    if (n % 2 != 0) {
      store->setInt("odd", static_cast<int32_t>(n));
    } else {
      store->remove("odd");
    }
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (n % 64 == 0) {
      store->commit();
    } else {
      store->tick(now);
    }
    if (store->commitCount() != commits) {
      commits = store->commitCount();
      committed = n;
      writeProgress(fd, {committed, n});
    }
  }
}

class CrashTest : public test::StoreFixture {};

TEST_F(CrashTest, KilledWriterLeavesACommittedState) {
  const std::filesystem::path side = dir_ / "progress";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delayMs(5, 60);

  int64_t known = 0;  // the count found after the previous run
  int runsThatAdvanced = 0;
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) runWriter(file_, side, run % 2 == 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped by itself with status " << WEXITSTATUS(status);

    Progress progress{known, known};
    const int fd = ::open(side.c_str(), O_RDONLY);
    if (fd >= 0) {
      if (pread(fd, &progress, sizeof progress, 0) != static_cast<ssize_t>(sizeof progress)) {
        progress = {known, known};  // killed before it wrote anything
      }
      close(fd);
    }

    auto store = openStore();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(warnings_.empty()) << warnings_.front();
    const int64_t n = store->getInt("count");
    EXPECT_GE(n, progress.low);
    EXPECT_LE(n, progress.high);
    EXPECT_GE(n, known);
    // All keys come from the same commit.
    if (n > 0) {
      EXPECT_EQ(store->getFloat("quarter"), static_cast<float>(n) * 0.25f);
      EXPECT_EQ(store->getString("payload"), payload(n));
      EXPECT_EQ(store->has("odd"), n % 2 != 0);
      if (n % 2 != 0) {
        EXPECT_EQ(store->getInt("odd"), n);
      }
    }
    if (n > known) ++runsThatAdvanced;
    known = n;
    ASSERT_FALSE(HasFailure());
  }
  // Most runs get well past their first commit; demand a few so the checks above saw real data.
  EXPECT_GE(runsThatAdvanced, 5);
}

}  // namespace
}  // namespace lb
