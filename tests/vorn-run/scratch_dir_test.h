// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A fixture with a scratch folder of its own for the files a test writes, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace vorn::test {

class ScratchDirTest : public ::testing::Test {
 protected:
  // A new folder under the system's temporary folder (made exclusively: an existing name is
  // skipped), with '/' between it and the names written into it on every platform.
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("vorn-run-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) dir_ = candidate.generic_string();
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    for (const std::string& path : written_) std::filesystem::remove(path, ignored);
    std::filesystem::remove(dir_, ignored);
  }
  // Writes `text` to the file `name` in the folder and returns its path.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    written_.push_back(path);
    return path;
  }

  // The path of the file `name` in the folder, which a program under test may create.
  std::string scratch(const std::string& name) {
    written_.push_back(dir_ + "/" + name);
    return written_.back();
  }

  std::string dir_;
  std::vector<std::string> written_;
};

}  // namespace vorn::test
