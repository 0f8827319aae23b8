// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A session's limits on Windows: set on the remote's job object before it runs (the child reads
// its own job's limits back), told apart when the job reports one met, and refused with
// Unavailable where Windows has no counterpart (open files, the sandbox). Whether the system then
// enforces them is Windows' own business, which wine 8 leaves undone; wine does not even report
// them back, so the first two cases run on Windows alone (docs/windows.md).

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "job_limits_win32.h"
#include "remote_child.h"
#include "remote_confinement.h"
#include "support/test_platform.h"
#include "support/watchdog.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using vorn::ChildExit;
using vorn::ChildProcess;
using vorn::ChildUsage;
using vorn::RemoteConfinement;
using vorn::SessionError;

vorn::SessionOptions withLimits(const vorn::ResourceLimits& limits) {
  vorn::SessionOptions options;
  options.limits = limits;
  return options;
}

SessionError unavailable(const vorn::SessionOptions& options) {
  try {
    RemoteConfinement confinement(options);
    ADD_FAILURE() << "the confinement was accepted";
  } catch (const SessionError& error) {
    return error;
  }
  return SessionError(SessionError::Kind::Protocol, "none");
}

// The job's figures for a session's limits, the largest ones included: a figure past what the job
// holds must mean no practical limit, never wrap round to none allowed (wine keeps these figures
// without enforcing them, so the conversion is checked on its own).
TEST(RemoteConfinementWin32Test, EachLimitBecomesTheJobsFigureAndTheLargestSaturate) {
  constexpr auto kAll = std::numeric_limits<uint32_t>::max();
  constexpr auto kMostTicks = std::numeric_limits<LONGLONG>::max();
  struct Case {
    const char* what;
    std::optional<uint32_t> threads;
    std::optional<std::chrono::seconds> cpuTime;
    DWORD processes;    // 0: no process limit
    LONGLONG userTime;  // 0: no time limit
  };
  const Case cases[] = {
      {"no limits", std::nullopt, std::nullopt, 0, 0},
      {"four more processes", 4u, std::nullopt, 5, 0},
      {"no more processes", 0u, std::nullopt, 1, 0},
      {"the largest thread figure", kAll, std::nullopt, kAll, 0},
      {"thirty seconds", std::nullopt, std::chrono::seconds(30), 0, 300000000LL},
      {"more seconds than the ticks hold", std::nullopt,
       std::chrono::seconds(std::numeric_limits<long long>::max()), 0, kMostTicks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vorn::ResourceLimits limits;
    limits.threads = c.threads;
    limits.cpuTime = c.cpuTime;
    const JOBOBJECT_EXTENDED_LIMIT_INFORMATION job = vorn::jobLimits(limits);
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    EXPECT_TRUE(flags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE);
    EXPECT_EQ((flags & JOB_OBJECT_LIMIT_ACTIVE_PROCESS) != 0, c.processes != 0);
    if (c.processes != 0) {
      EXPECT_EQ(job.BasicLimitInformation.ActiveProcessLimit, c.processes);
    }
    EXPECT_EQ((flags & JOB_OBJECT_LIMIT_PROCESS_TIME) != 0, c.userTime != 0);
    if (c.userTime != 0) {
      EXPECT_EQ(job.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart, c.userTime);
    }
  }
  vorn::ResourceLimits memory;
  memory.memoryBytes = 5ull << 30;  // more than 32 bits hold
  const JOBOBJECT_EXTENDED_LIMIT_INFORMATION job = vorn::jobLimits(memory);
  EXPECT_TRUE(job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY);
  EXPECT_EQ(job.ProcessMemoryLimit, static_cast<SIZE_T>(5ull << 30));
}

TEST(RemoteConfinementWin32Test, TheLimitsAreTheJobsBeforeTheRemoteRuns) {
  if (!vorn::test::resourceLimitsEnforced())
    GTEST_SKIP() << "this system does not report a job's limits back (wine 8)";
  vorn::test::Watchdog watchdog(60s);
  vorn::ResourceLimits limits;
  limits.memoryBytes = 256ull << 20;
  limits.cpuTime = std::chrono::seconds(30);
  limits.threads = 4;
  const RemoteConfinement confinement(withLimits(limits));
  ASSERT_TRUE(confinement.any());
  // The child checks its own job: kill on close kept, 256 MiB per process, 30 s of user time, 5
  // processes (itself and the 4 it may start).
  ChildProcess child = ChildProcess::spawn(
      vorn::test::selfPath(),
      vorn::test::childArguments("job-limits", {std::to_string(256ull << 20), "30", "5"}), &confinement);
  const auto exit = child.waitExit(20s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, 0) << "the job's limits differ (see the child's mode for the code)";
}

TEST(RemoteConfinementWin32Test, WithoutLimitsTheJobOnlyKillsOnClose) {
  if (!vorn::test::resourceLimitsEnforced())
    GTEST_SKIP() << "this system does not report a job's limits back (wine 8)";
  vorn::test::Watchdog watchdog(60s);
  ChildProcess child =
      ChildProcess::spawn(vorn::test::selfPath(), vorn::test::childArguments("job-limits", {"0", "0", "0"}));
  const auto exit = child.waitExit(20s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, 0);
}

TEST(RemoteConfinementWin32Test, WhatWindowsCannotApplyIsRefusedAsUnavailable) {
  vorn::ResourceLimits files;
  files.openFiles = 64;
  const SessionError noFiles = unavailable(withLimits(files));
  EXPECT_EQ(noFiles.kind(), SessionError::Kind::Unavailable);
  EXPECT_THAT(noFiles.what(), HasSubstr("open-file limit"));

  vorn::SessionOptions sandboxed;
  sandboxed.sandbox = vorn::SandboxOptions();
  const SessionError noSandbox = unavailable(sandboxed);
  EXPECT_EQ(noSandbox.kind(), SessionError::Kind::Unavailable);
  EXPECT_THAT(noSandbox.what(), HasSubstr("Linux-only"));
}

TEST(RemoteConfinementWin32Test, AnEndAfterTheJobReportedALimitIsThatLimitsError) {
  vorn::ResourceLimits limits;
  limits.memoryBytes = 64ull << 20;
  limits.cpuTime = std::chrono::seconds(2);
  const RemoteConfinement confinement(withLimits(limits));
  const ChildExit crashed{static_cast<int>(0xC0000005u), std::nullopt};

  ChildUsage memory;
  memory.memoryLimitMet = true;
  const auto memoryError = confinement.explain(crashed, memory, " during the call");
  ASSERT_TRUE(memoryError.has_value());
  EXPECT_EQ(memoryError->kind(), SessionError::Kind::ResourceLimit);
  EXPECT_EQ(memoryError->limit(), SessionError::Limit::Memory);
  EXPECT_THAT(memoryError->what(), HasSubstr("64 MiB"));

  ChildUsage time;
  time.cpuTimeLimitMet = true;
  const auto timeError = confinement.explain(ChildExit{1, std::nullopt}, time, "");
  ASSERT_TRUE(timeError.has_value());
  EXPECT_EQ(timeError->limit(), SessionError::Limit::CpuTime);

  // Nothing reported: a crash stays a crash.
  EXPECT_FALSE(confinement.explain(crashed, ChildUsage(), "").has_value());
}

}  // namespace
