// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-run under job control: Ctrl-Z (SIGTSTP) stops the remote's process group with
// vorn-run, continuing vorn-run continues the remote, and the time stopped does not count against
// --deadline.

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorn::test::kData;
using vorn::test::kModule;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

// The first child of any thread of `parent`: vorn-run has one, the remote.
pid_t childOf(pid_t parent) {
  const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  pid_t child = -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream children(tasks + "/" + entry->d_name + "/children");
    if (children >> child) break;
  }
  ::closedir(dir);
  return child;
}

// The state letter of /proc/PID/stat ('T': stopped), or '?' when it cannot be read.
char stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Waits until the process is stopped (or no longer); false when that does not happen in time.
bool awaitStopped(pid_t pid, bool stopped) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((stateOf(pid) == 'T') != stopped) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(VornRunTest, CtrlZStopsTheRemoteTooAndTheTimeStoppedDoesNotCountAgainstTheDeadline) {
  constexpr int kDeadlineSeconds = 5;
  ToolProcess process({"--input", kData + "/people.csv", "--component", "block-until-cancel", "--trace",
                       "--deadline", std::to_string(kDeadlineSeconds), kModule});
  ASSERT_TRUE(process.waitForError("call: vorn_component_beginExecution\n"));
  const auto pid = static_cast<pid_t>(process.pid());
  const pid_t remote = childOf(pid);
  ASSERT_GT(remote, 0);

  // Ctrl-Z reaches vorn-run's process group; the remote leads one of its own.
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(awaitStopped(remote, true)) << "the remote ran on while vorn-run was stopped";
  // Stopped for longer than the deadline: the scenario itself, not a wait for something.
  std::this_thread::sleep_for(std::chrono::seconds(kDeadlineSeconds + 1));

  // fg continues vorn-run, which continues the remote; the call goes on with its time left.
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(awaitStopped(remote, false)) << "the remote stayed stopped";
  process.requestStop(vorn::test::StopRequest::kInterrupt);
  const ToolResult result = process.finish();
  EXPECT_EQ(result.exitCode, 6) << result.err;
  EXPECT_THAT(result.err, Not(HasSubstr("deadline passed")));
  EXPECT_THAT(result.err, HasSubstr("call: vorn_component_cancelExecution -> 0\n"));
  EXPECT_EQ(lastLine(result.err), "vorn-run: cancelled");
}

}  // namespace
