// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The transport tests' entry. Run with "--child=<mode> ..." the binary plays a helper process for a
// test instead of running the tests (support/child_mode.h).

#include <gtest/gtest.h>

#include "support/child_mode.h"

int main(int argc, char** argv) {
  int status = 0;
  if (vorn::test::runChildMode(argc, argv, status)) return status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
