// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A fixture with a scratch folder of its own for the files a test writes, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace vorn::test {

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorn-run-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& path : written_) ::unlink(path.c_str());
    ::rmdir(dir_.c_str());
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
