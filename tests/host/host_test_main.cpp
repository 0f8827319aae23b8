// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host tests' entry: with "--child=<mode> ..." first, the binary plays a helper process for a
// test (see remote_child.h) instead of running the tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote_child.h"

int main(int argc, char** argv) {
  const std::string prefix = "--child=";
  if (argc >= 2 && std::string(argv[1]).compare(0, prefix.size(), prefix) == 0) {
    return vorn::test::runChild(std::string(argv[1]).substr(prefix.size()),
                                std::vector<std::string>(argv + 2, argv + argc));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
