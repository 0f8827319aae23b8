// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Which names of shared objects are this program's, on every platform; the cleanup itself is
// POSIX's (leftover_objects_posix_test.cpp): on Windows nothing can be left behind.

#include "vorn-run/leftover_objects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using vorn::LeftoverObjects;

const std::string kHex = "0123456789abcdef0123456789abcdef";

struct NameCase {
  const char* name;
  const char* base;  // empty: not of this naming
};

TEST(VornRunLeftoverObjectsTest, KnowsTheNamesOfThisProgramsObjectsAndNoOthers) {
  const std::string segment = "vorn-" + kHex + ".main";
  const std::string semaphore = "sem.vorn-" + kHex + "_async_toremote.fromremote";
  const std::string base = "vorn-" + kHex;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {segment, base},
      {semaphore, base},
      {"vorn-" + kHex + ".x", base},
      {"vorn-" + kHex, ""},                                // no channel
      {"vorn-" + kHex + ".", ""},                          // an empty one
      {"vorn-" + kHex.substr(1) + ".main", ""},            // 31 digits
      {"vorn-" + kHex + "0.main", ""},                     // 33 digits
      {"vorn-0123456789ABCDEF0123456789abcdef.main", ""},  // upper case
      {"vorn-0123456789abcdeg0123456789abcdef.main", ""},  // not hex
      {"sem.vorn-" + kHex + ".main", ""},                  // a semaphore's name has "_"
      {"vorn-" + kHex + "_main", ""},                      // a segment's has "."
      {"other-" + kHex + ".main", ""},
      {"vorn-test-123-limits.main", ""},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LeftoverObjects::baseNameOf(name), expected);
  }
}

}  // namespace
