// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Helpers for tests that make real named objects: a base name unique to the running test (parallel
// runs share /dev/shm) and the list of a base name's objects still present there.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "protocol/wire_constants.h"
#include "transport/object_names.h"

namespace vorn::test {

// "vorn-test-<pid>-<test name><suffix>", the test name's "/" (from parameterised tests) replaced.
inline std::string testBaseName(const std::string& suffix = "") {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      "vorn-test-" + std::to_string(::getpid()) + "-" + (info != nullptr ? info->name() : "none");
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return name + suffix;
}

// The files in /dev/shm of the nine objects named from `baseName` that exist.
inline std::vector<std::string> leftoverObjects(const std::string& baseName) {
  std::vector<std::string> found;
  for (const char* channel :
       {Remote::kMainChannel, Remote::kAsyncToRemoteChannel, Remote::kAsyncFromRemoteChannel}) {
    const Remote::ChannelObjectNames names = Remote::channelObjectNames(baseName, channel);
    for (const std::string& path : {"/dev/shm/" + names.segment, "/dev/shm/sem." + names.fromRemote,
                                    "/dev/shm/sem." + names.toRemote}) {
      struct stat status {};
      if (::stat(path.c_str(), &status) == 0) found.push_back(path);
    }
  }
  return found;
}

}  // namespace vorn::test
