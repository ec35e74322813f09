/*
 * Gives tests of the preference store a scratch path that lasts from SetUp to TearDown; all stores
 * opened through openStore add to one warning list.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/prefs/pref_store.h"

namespace lb::test {

// A fresh folder per test, and a store opened there whose warnings are collected.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "prefs-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern then holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "prefs.db";
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::unique_ptr<PrefStore> openStore(const std::filesystem::path& file) {
    // The callback captures this, so it must not run after the fixture is gone.
    return PrefStore::open(file, [this](const std::string& line) { warnings_.push_back(line); });
  }
  std::unique_ptr<PrefStore> openStore() { return openStore(file_); }

  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::vector<std::string> warnings_;
};

}  // namespace lb::test
