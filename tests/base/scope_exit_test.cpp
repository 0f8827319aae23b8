// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "base/scope_exit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Remote::ScopeExit;

// Counts itself in and leaves the counting out to a scope guard, so the tests can see whether the
// guard's action ran. The return value is copied before the guard is destroyed: starting from 0,
// the call returns 1 and leaves 0 behind.
int countDown(int& count, bool fail) {
  ++count;
  const ScopeExit leave([&count] { --count; });
  if (fail) throw std::runtime_error("failed");
  return count;
}

TEST(ScopeExitTest, TheActionRunsOnAReturnAndOnAnException) {
  int count = 0;
  EXPECT_EQ(countDown(count, false), 1);
  EXPECT_EQ(count, 0);
  EXPECT_THROW(countDown(count, true), std::runtime_error);
  EXPECT_EQ(count, 0);
}

TEST(ScopeExitTest, AReleasedActionDoesNotRun) {
  int runs = 0;
  {
    ScopeExit sut([&runs] { ++runs; });
    sut.release();
  }
  EXPECT_EQ(runs, 0);
}

}  // namespace
