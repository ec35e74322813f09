#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/io/prefs/pref_store.h"

namespace {

// A store in a folder of its own, removed when the benchmark ends.
class ScratchStore {
 public:
  ScratchStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "prefs-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    store_ = lb::PrefStore::open(dir_ / "prefs.db", nullptr);
  }
  ~ScratchStore() {
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  lb::PrefStore* get() const { return store_.get(); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<lb::PrefStore> store_;
};

// One frame's write of a key that changes every frame, at 60 frames a second of game time: a
// commit every 60th iteration, its cost spread over the others.
void BM_SetFloatEveryFrame(benchmark::State& state) {
  ScratchStore scratch;
  lb::PrefStore* store = scratch.get();
  if (store == nullptr) {
    state.SkipWithError("cannot open the store");
    return;
  }
  store->setFloat("other", 1.0f);
  store->setInt("HeartNum", 15);
  store->commit();
  const std::string key = "SurplusLife";
  int64_t frame = 0;
  const uint64_t commitsBefore = store->commitCount();
  for (auto _ : state) {
    store->setFloat(key, static_cast<float>(frame % 100000));
    store->tick(static_cast<double>(frame) / 60.0);
    ++frame;
  }
  state.counters["commits"] = static_cast<double>(store->commitCount() - commitsBefore);
}
BENCHMARK(BM_SetFloatEveryFrame);

// The same write with a real clock, as a loop far faster than any frame rate sees it.
void BM_SetFloatRealClock(benchmark::State& state) {
  ScratchStore scratch;
  lb::PrefStore* store = scratch.get();
  if (store == nullptr) {
    state.SkipWithError("cannot open the store");
    return;
  }
  const std::string key = "SurplusLife";
  const auto start = std::chrono::steady_clock::now();
  int64_t frame = 0;
  const uint64_t commitsBefore = store->commitCount();
  for (auto _ : state) {
    store->setFloat(key, static_cast<float>(frame % 100000));
    store->tick(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++frame;
  }
  state.counters["commits"] = static_cast<double>(store->commitCount() - commitsBefore);
}
BENCHMARK(BM_SetFloatRealClock)->MinTime(3.0);  // long enough to include commits

// The price of one commit of a single changed key, which the batching spreads out.
void BM_CommitOneKey(benchmark::State& state) {
  ScratchStore scratch;
  lb::PrefStore* store = scratch.get();
  if (store == nullptr) {
    state.SkipWithError("cannot open the store");
    return;
  }
  int64_t i = 0;
  for (auto _ : state) {
    store->setFloat("SurplusLife", static_cast<float>(++i % 100000));
    store->commit();
  }
}
BENCHMARK(BM_CommitOneKey);

}  // namespace
