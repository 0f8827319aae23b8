// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The fault tests' entry: with kOrphanHostFlag or kCallingHostFlag as its only argument, the binary
// plays the host process that the orphan test or the kill matrix kills (orphan_host.h,
// calling_host.h), with kLimitedHostFlag and its arguments the host of the storage tests
// (limited_host.h), instead of running the tests.

#include <gtest/gtest.h>

#include <string>

#include "calling_host.h"
#include "limited_host.h"
#include "orphan_host.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == vorn::test::kOrphanHostFlag) return vorn::test::runOrphanHost();
  if (argc == 2 && std::string(argv[1]) == vorn::test::kCallingHostFlag) return vorn::test::runCallingHost();
  if (argc >= 2 && std::string(argv[1]) == vorn::test::kLimitedHostFlag)
    return vorn::test::runLimitedHost(argc - 2, argv + 2);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
