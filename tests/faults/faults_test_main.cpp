// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The fault tests' entry: with kOrphanHostFlag as its only argument, the binary plays the host
// process that the orphan test kills (orphan_host.h) instead of running the tests.

#include <gtest/gtest.h>

#include <string>

#include "orphan_host.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == vorn::test::kOrphanHostFlag) return vorn::test::runOrphanHost();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
