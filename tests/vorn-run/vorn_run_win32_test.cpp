// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-run where Windows has a counterpart of a POSIX mechanism: a remote program that
// cannot start (no scripts: a file that is no program, a library, a program that is not
// VornRemote), the sandbox and the open-file limit refused with their reason, and a cleanup that
// finds nothing to do because named objects vanish with their last handle, and a killed vorn-run that
// leaves no remote behind.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_platform.h"
#include "vorn_run_fixture.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vorn::test::kData;
using vorn::test::kModule;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

TEST_F(VornRunTest, ARemoteThatCannotStartIsReportedAsSuchAndNotAsAModuleCrash) {
  struct StartCase {
    const char* what;
    std::string remote;
    std::string why;
    std::string end;  // the system's reason ends so
  };
  // CreateProcess refuses what is no program with ERROR_BAD_EXE_FORMAT, named with its own text.
  const StartCase cases[] = {
      {"a file that is no program", kData + "/people.csv",
       "cannot execute " + kData + "/people.csv: ", " (error 193)"},
      {"a module library", kModule, "cannot execute " + kModule + ": ", " (error 193)"},
      {"a program that is not VornRemote", VORN_TRACE_PATH,
       "it exited with code 1 before it took the first request", "(is it VornRemote?)"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolResult result = runModule("", {"--remote", c.remote});
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_THAT(lastLine(result.err),
                StartsWith("vorn-run: the remote program \"" + c.remote + "\" could not start: "));
    EXPECT_THAT(lastLine(result.err), HasSubstr(c.why));
    EXPECT_THAT(lastLine(result.err), EndsWith(c.end));
    EXPECT_THAT(lastLine(result.err), Not(HasSubstr("Unknown error")));
  }
  // A module that crashes while it is loaded was taken in by a running remote: that is its crash.
  const ToolResult crash = runModule("", {"--entry", "vorn_test_entry_crash"});
  EXPECT_EQ(crash.exitCode, 4);
  EXPECT_THAT(lastLine(crash.err), StartsWith("vorn-run: the module crashed: "));
}

TEST_F(VornRunTest, TheSandboxAndTheOpenFileLimitAreRefusedWithTheirReason) {
  struct RefusedCase {
    std::vector<std::string> options;
    std::string reason;
  };
  const RefusedCase cases[] = {
      {{"--sandbox"}, "the sandbox is Linux-only"},
      {{"--sandbox-strict"}, "the sandbox is Linux-only"},
      {{"--max-files", "64"}, "open"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.options[0]);
    const ToolResult result = runModule("rows 1 cols 1", c.options);
    EXPECT_EQ(result.exitCode, 7) << result.err;
    EXPECT_THAT(lastLine(result.err), StartsWith("vorn-run: "));
    EXPECT_THAT(lastLine(result.err), HasSubstr(c.reason));
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(VornRunTest, CleanupFindsNothingToDoSinceNamedObjectsGoWithTheirLastHandle) {
  const ToolResult result = ToolProcess::run({"--cleanup"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "vorn-run: nothing to clean up: here the shared objects vanish with the last process that "
            "holds them\n");
  const ToolResult quiet = ToolProcess::run({"--cleanup", "--quiet"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// A child process of `parent` (vorn-run has one, the remote), or 0.
DWORD childOf(DWORD parent) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD child = 0;
  for (BOOL more = ::Process32First(snapshot, &entry); more && child == 0;
       more = ::Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) child = entry.th32ProcessID;
  }
  ::CloseHandle(snapshot);
  return child;
}

// The counterpart of the cleanup of what a killed host left in /dev/shm: here the remote ends with
// its host (the host's job object kills it once the host's handle goes), and its objects with it.
TEST_F(VornRunTest, AVornRunKilledWhileTheModuleRunsLeavesNoRemoteBehind) {
  ToolProcess process(
      {"--input", kData + "/people.csv", "--component", "block-until-cancel", "--trace", kModule});
  ASSERT_TRUE(process.waitForError("call: vorn_component_beginExecution\n"));
  const DWORD remote = childOf(process.pid());
  ASSERT_NE(remote, 0u);
  ASSERT_FALSE(vorn::test::processEnded(remote));
  vorn::test::killProcess(process.pid());
  // The remote holds vorn-run's output and error too: the streams end only once it has ended.
  const ToolResult result = process.finish();
  EXPECT_FALSE(result.timedOut) << "the remote outlived vorn-run";
  EXPECT_EQ(result.exitCode, vorn::test::kKilledStatus);
  EXPECT_TRUE(vorn::test::processEnded(remote));
}

}  // namespace
