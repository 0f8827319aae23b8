// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-check's Windows parts: a crash is named by its exception code, which the checking remote's
// vectored exception handler hands on when the fault is not at a guarded page, and the containment
// check, which has no system-call watch to read there, says so and passes unless a kind is
// forbidden, which it cannot then keep: it skips.

#include <gtest/gtest.h>

#include "check/checker_process.h"

namespace vorn::test {
namespace {

TEST(VornCheckWin32Test, ACrashIsNamedByItsExceptionCode) {
  const CheckerResult result =
      runChecker({"--level", "1", "--only", "records-in", VORN_CHECK_MODULE_EMPTY_CRASH_PATH});
  SCOPED_TRACE(result.out + result.err);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.outcome("records-in"), "FAIL");
  EXPECT_NE(result.out.find("the remote process exited with status 0xC0000005 in vorn_component_bulkFetch"),
            std::string::npos);
}

TEST(VornCheckWin32Test, TheContainmentCheckSaysItCannotWatchAndSkipsWhatItCannotKeep) {
  const CheckerResult informed = runChecker({"--only", "containment", VORN_CHECK_MODULE_SOUND_PATH});
  SCOPED_TRACE(informed.out + informed.err);
  EXPECT_EQ(informed.exitCode, 0);
  EXPECT_EQ(informed.outcome("containment"), "PASS");
  EXPECT_NE(informed.out.find("the remote did not watch the module's system calls: no system-call watch on "
                              "Windows"),
            std::string::npos);

  const CheckerResult forbidding =
      runChecker({"--only", "containment", "--forbid", "network", VORN_CHECK_MODULE_SOUND_PATH});
  SCOPED_TRACE(forbidding.out + forbidding.err);
  EXPECT_EQ(forbidding.exitCode, 3);
  EXPECT_EQ(forbidding.outcome("containment"), "SKIP");
}

}  // namespace
}  // namespace vorn::test
