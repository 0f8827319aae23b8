// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The child process contract on Windows: exit codes in full, a kill the host can tell, a job
// object that takes the child's own children and the child itself with the host, only the
// standard handles inherited, arguments that arrive as they were given.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "remote_child.h"
#include "support/watchdog.h"

namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using vorn::ChildExit;
using vorn::ChildProcess;
using vorn::test::startChild;

// Whether process `pid` ends within `timeout` (also when it has ended already, or never existed).
bool endsWithin(DWORD pid, DWORD timeoutMs) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

class ChildProcessWin32Test : public ::testing::Test {
 protected:
  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
};

TEST_F(ChildProcessWin32Test, ExitCodesAreReportedInFullAndDescribed) {
  struct Case {
    const char* code;
    int expected;
    const char* description;
  };
  const Case cases[] = {
      {"7", 7, "exited with code 7"},
      {"-1073741819", static_cast<int>(0xC0000005u), "crashed with exception 0xC0000005 (access violation)"},
      {"-1073741571", static_cast<int>(0xC00000FDu), "crashed with exception 0xC00000FD (stack overflow)"},
      {"305419896", 0x12345678, "exited with code 305419896"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ChildProcess child = startChild("exit", {c.code});
    const auto exit = child.waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->exitCode, c.expected);
    EXPECT_FALSE(exit->signal.has_value());
    EXPECT_EQ(exit->describe(), c.description);
    EXPECT_EQ(child.poll()->exitCode, c.expected) << "still known after reaping";
  }
}

TEST_F(ChildProcessWin32Test, AKilledChildIsReportedAsKilledByTheHost) {
  ChildProcess child = startChild("sleep");
  EXPECT_FALSE(child.waitExit(10ms).has_value()) << "it still runs";
  EXPECT_FALSE(child.poll().has_value());
  ASSERT_NE(child.waitHandle(), nullptr);
  child.kill();
  const auto exit = child.waitExit(20s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, static_cast<int>(ChildProcess::kKilledExitCode));
  EXPECT_EQ(exit->describe(), "was killed by the host");
}

TEST_F(ChildProcessWin32Test, TheDestructorEndsARunningChild) {
  DWORD pid = 0;
  {
    ChildProcess child = startChild("sleep");
    pid = static_cast<DWORD>(child.pid());
    ASSERT_GT(pid, 0u);
  }
  EXPECT_TRUE(endsWithin(pid, 0));
}

TEST_F(ChildProcessWin32Test, MovingHandsTheChildOverAndAssigningEndsTheFormerOne) {
  ChildProcess first = startChild("sleep");
  const DWORD firstPid = static_cast<DWORD>(first.pid());
  ChildProcess moved(std::move(first));
  EXPECT_EQ(first.pid(), -1);
  EXPECT_EQ(first.waitHandle(), nullptr);
  EXPECT_EQ(static_cast<DWORD>(moved.pid()), firstPid);

  moved = startChild("exit", {"0"});
  EXPECT_TRUE(endsWithin(firstPid, 0)) << "the former child was ended";
  const auto exit = moved.waitExit(20s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, 0);
}

// The error names the program and carries the system's code with its text: the C++ runtime's own
// category has no words for most codes ("Unknown error code" for a file that is no program).
TEST_F(ChildProcessWin32Test, AProgramThatCannotBeStartedRaisesTheSystemsErrorWithItsText) {
  const std::string notAProgram = (std::filesystem::temp_directory_path() /
                                   ("vorn-not-a-program-" + std::to_string(::GetCurrentProcessId()) + ".exe"))
                                      .string();
  std::ofstream(notAProgram, std::ios::binary) << "id,name\n1,Ann\n";
  struct StartCase {
    std::string path;
    std::vector<DWORD> codes;
  };
  const StartCase cases[] = {
      {"C:\\nonexistent\\VornRemote.exe", {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
      {notAProgram, {ERROR_BAD_EXE_FORMAT}},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      ChildProcess::spawn(c.path, {});
      ADD_FAILURE() << "spawned what is no program";
    } catch (const std::system_error& error) {
      const auto code = static_cast<DWORD>(error.code().value());
      EXPECT_THAT(c.codes, Contains(code));
      EXPECT_THAT(error.what(), HasSubstr(c.path));
      EXPECT_THAT(error.what(), EndsWith(" (error " + std::to_string(code) + ")"));
      EXPECT_THAT(error.what(), Not(HasSubstr("Unknown error")));
    }
  }
  std::filesystem::remove(notAProgram);
}

TEST_F(ChildProcessWin32Test, ArgumentsArriveAsTheyWereGiven) {
  ChildProcess child = startChild("arguments", vorn::test::kChildArguments);
  const auto exit = child.waitExit(20s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, 0) << "the child's arguments differ from those given";
}

TEST_F(ChildProcessWin32Test, OnlyTheStandardHandlesAreInherited) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE event = ::CreateEventA(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ChildProcess child = startChild("handle-closed", {std::to_string(reinterpret_cast<uintptr_t>(event))});
  const auto exit = child.waitExit(20s);
  ::CloseHandle(event);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, 0) << "the child holds the host's inheritable handle";
}

TEST_F(ChildProcessWin32Test, WhatTheChildStartedEndsWithIt) {
  ChildProcess child = startChild("start-sleeper");
  const auto exit = child.waitExit(20s);
  ASSERT_TRUE(exit.has_value());
  const auto sleeper = static_cast<DWORD>(*exit->exitCode);
  ASSERT_GT(sleeper, 0u) << "the child could not start its own";
  EXPECT_TRUE(endsWithin(sleeper, 10000)) << "the child's own process outlived it";
}

// The orphan case: a host that is killed cannot end its remote itself; the job object does.
TEST_F(ChildProcessWin32Test, TheChildEndsWhenItsHostIsKilled) {
  ChildProcess host = startChild("host-of-sleeper");
  // Not waitExit(): reaping would end the sleeper through this test's own job, whatever the
  // killed host's job did.
  ASSERT_EQ(::WaitForSingleObject(host.waitHandle(), 20000), WAIT_OBJECT_0);
  const auto exit = host.poll();
  ASSERT_TRUE(exit.has_value());
  const auto sleeper = static_cast<DWORD>(*exit->exitCode);
  ASSERT_GT(sleeper, 0u);
  EXPECT_TRUE(endsWithin(sleeper, 10000)) << "the remote of a killed host lived on";
}

}  // namespace
