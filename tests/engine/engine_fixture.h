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
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"

namespace lbtest {

inline std::vector<std::string>& journal() {
  static std::vector<std::string> lines;
  return lines;
}

using lb::test::TempDir;
using lb::test::TraceLog;

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lb::registerEngineClasses();
    journal().clear();
  }
  lb::World& makeWorld() {
    lb::WorldSettings s;
    s.resourceDir = res.path;
    s.artDir = res.path / "art";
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
