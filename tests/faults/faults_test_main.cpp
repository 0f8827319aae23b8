// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The fault tests' entry. Run with "--child=<mode> ..." the binary plays a host process for a test
// instead of running the tests (support/child_mode.h): the host that the orphan test or the kill
// matrix kills (orphan_host.h, calling_host.h), and on POSIX the host of the storage tests
// (limited_host.h).

#include <gtest/gtest.h>

#include "support/child_mode.h"

int main(int argc, char** argv) {
  int status = 0;
  if (vorn::test::runChildMode(argc, argv, status)) return status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
