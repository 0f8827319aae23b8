// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Helpers for tests that make real named objects: a base name unique to the running test (parallel
// runs share the system's namespace of named objects) and the list of a base name's objects that
// can still be found.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/wire_constants.h"
#include "support/test_platform.h"
#include "transport/object_names.h"

namespace vorn::test {

// "vorn-test-<pid>-<test name><suffix>", the test name's "/" (from parameterised tests) replaced.
inline std::string testBaseName(const std::string& suffix = "") {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      "vorn-test-" + std::to_string(currentProcessId()) + "-" + (info != nullptr ? info->name() : "none");
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return name + suffix;
}

// The names of the nine objects named from `baseName` that can still be found.
inline std::vector<std::string> leftoverObjects(const std::string& baseName) {
  std::vector<std::string> found;
  for (const char* channel :
       {Remote::kMainChannel, Remote::kAsyncToRemoteChannel, Remote::kAsyncFromRemoteChannel}) {
    const Remote::ChannelObjectNames names = Remote::channelObjectNames(baseName, channel);
    if (segmentExists(names.segment)) found.push_back(names.segment);
    for (const std::string& semaphore : {names.fromRemote, names.toRemote}) {
      if (semaphoreExists(semaphore)) found.push_back(semaphore);
    }
  }
  return found;
}

}  // namespace vorn::test
