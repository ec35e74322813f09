#pragma once

// A world on a private resource folder, with its trace kept in memory, and a journal that the
// test components below write their hooks into.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace lbtest {

inline std::vector<std::string>& journal() {
  static std::vector<std::string> lines;
  return lines;
}

class TraceLog : public lb::TraceSink {
 public:
  void write(const lb::Json& event) override { events.push_back(event); }
  std::vector<lb::Json> of(const std::string& ev) const {
    std::vector<lb::Json> out;
    for (const auto& e : events)
      if (e["ev"] == ev) out.push_back(e);
    return out;
  }
  std::vector<lb::Json> events;
};

// A scratch folder that goes away with the test.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/lookback-engine-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& rel, const std::string& text) const {
    const auto file = path_ / rel;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lb::registerEngineClasses();
    journal().clear();
  }
  lb::World& makeWorld() {
    lb::WorldSettings s;
    s.resourceDir = res.path();
    s.artDir = res.path() / "art";
    world = std::make_unique<lb::World>(s);
    world->setTraceSink(&trace);
    return *world;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) world->runFrame();
  }
  TempDir res;
  TraceLog trace;
  std::unique_ptr<lb::World> world;
};

}  // namespace lbtest
