// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Resource limits end to end, on every platform: a module that allocates or spins without end is
// stopped at its limit, and the host names the limit, its value and the call when the limit ended
// the remote. What each platform applies, and the limits one platform alone has, are checked in
// resource_limits_posix_test.cpp and resource_limits_win32_test.cpp.

#include <gmock/gmock.h>

#include <string>

#include "containment_fixture.h"
#include "support/test_platform.h"
#include "vorn/host/session_error.h"

namespace {

using ::testing::HasSubstr;
using vorn::HostSession;
using vorn::ResourceLimits;
using vorn::SessionError;
using vorn::SessionOptions;
using vorn::test::ContainmentTest;

using vorn::test::field;
using vorn::test::withLimits;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr char kNotEnforced[] = "this system accepts the limits without enforcing them (wine 8)";

TEST_F(ContainmentTest, AnAllocatingModuleIsStoppedAtTheMemoryLimitAndTheSessionGoesOn) {
  if (vorn::test::sanitizedBuild())
    GTEST_SKIP() << "a sanitizer's allocator needs more than any memory limit";
  if (!vorn::test::resourceLimitsEnforced()) GTEST_SKIP() << kNotEnforced;
  ResourceLimits limits;
  limits.memoryBytes = 256 * kMiB;
  std::unique_ptr<HostSession> session = startLoaded(withLimits(limits));
  const std::string reply = ask(*session, "allocate 1024 524288");
  // Stopped below the limit, yet after most of it: the limit, not something else, stopped it.
  const long long kib = field(reply, "after");
  EXPECT_GT(kib, 128 * 1024) << reply;
  EXPECT_LT(kib, 256 * 1024) << reply;
  EXPECT_EQ(ask(*session, "echo"), "echo length=4");
  EXPECT_EQ(session->terminate(), 0);
}

TEST_F(ContainmentTest, ACrashAfterAFailedAllocationIsReportedAsTheMemoryLimit) {
  if (vorn::test::sanitizedBuild())
    GTEST_SKIP() << "a sanitizer's allocator needs more than any memory limit";
  if (!vorn::test::resourceLimitsEnforced()) GTEST_SKIP() << kNotEnforced;
  ResourceLimits limits;
  limits.memoryBytes = 128 * kMiB;
  std::unique_ptr<HostSession> session = startLoaded(withLimits(limits));
  try {
    const std::string reply = ask(*session, "allocate 1024 262144 crash");
    FAIL() << "the module's crash went unnoticed: " << reply;
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::ResourceLimit) << e.what();
    EXPECT_EQ(e.limit(), SessionError::Limit::Memory) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("memory limit of 128 MiB"));
    EXPECT_THAT(e.what(), HasSubstr("\"vorn_component_request\""));
  }
}

TEST_F(ContainmentTest, ACrashWithoutAFailedAllocationStaysACrashUnderAMemoryLimit) {
  if (vorn::test::sanitizedBuild())
    GTEST_SKIP() << "a sanitizer's allocator needs more than any memory limit";
  ResourceLimits limits;
  limits.memoryBytes = 1024 * kMiB;
  std::unique_ptr<HostSession> session = startLoaded(withLimits(limits));
  try {
    session->request("crash");
    FAIL() << "the module's crash went unnoticed";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::Crashed) << e.what();
    EXPECT_FALSE(e.limit());
  }
}

TEST_F(ContainmentTest, ASpinningModuleIsEndedAtItsCpuTimeLimit) {
  if (!vorn::test::resourceLimitsEnforced()) GTEST_SKIP() << kNotEnforced;
  ResourceLimits limits;
  limits.cpuTime = std::chrono::seconds(1);
  std::unique_ptr<HostSession> session = startLoaded(withLimits(limits));
  try {
    session->request("spin");
    FAIL() << "the spinning module was not ended";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::ResourceLimit) << e.what();
    EXPECT_EQ(e.limit(), SessionError::Limit::CpuTime) << e.what();
    EXPECT_EQ(e.signal(), vorn::test::cpuTimeLimitSignal()) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("CPU time limit of 1 s"));
    EXPECT_THAT(e.what(), HasSubstr("\"vorn_component_request\""));
  }
}

}  // namespace
