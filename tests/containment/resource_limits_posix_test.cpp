// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The POSIX limits end to end: each limit reaches the remote as its rlimit before it runs (read
// back from /proc), a session without limits inherits the host's own, and a module that opens
// descriptors, forks or starts threads without end is stopped at its limit (RLIMIT_NOFILE,
// RLIMIT_NPROC or the pids cgroup). Windows has no limit of a process's handles, and its job
// counts processes, not threads: resource_limits_win32_test.cpp checks what it does instead.

#include <gmock/gmock.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "containment_fixture.h"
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

// The line of /proc/<pid>/limits that starts with `name` ("Max cpu time").
std::string limitLine(int pid, const std::string& name) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind(name, 0) == 0) return line;
  }
  return std::string();
}

TEST_F(ContainmentTest, EachLimitReachesTheRemoteAndCoreFilesAreOffUnlessAsked) {
  ResourceLimits limits;
  const bool memory = !vorn::test::sanitizedBuild();  // a sanitizer's runtime needs more
  if (memory) limits.memoryBytes = 512 * kMiB;
  limits.cpuTime = std::chrono::seconds(600);
  limits.openFiles = 128;
  std::unique_ptr<HostSession> session = startLoaded(withLimits(limits));
  const int pid = session->remotePid();
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {"Max data size", "536870912            536870912"},
      {"Max cpu time", "600                  601"},
      {"Max open files", "128                  128"},
      {"Max core file size", "0                    0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (!memory && std::string(c.line) == "Max data size") continue;
    EXPECT_THAT(limitLine(pid, c.line), HasSubstr(c.expected));
  }

  // Core files on by option: the remote keeps the host's own core limit.
  limits.coreFiles = true;
  std::unique_ptr<HostSession> withCores = startLoaded(withLimits(limits));
  EXPECT_EQ(limitLine(withCores->remotePid(), "Max core file size"),
            limitLine(::getpid(), "Max core file size"));
}

TEST_F(ContainmentTest, ASessionWithoutLimitsInheritsTheHostsOwn) {
  std::unique_ptr<HostSession> session = startLoaded(SessionOptions{});
  for (const char* name :
       {"Max data size", "Max cpu time", "Max open files", "Max core file size", "Max processes"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(limitLine(session->remotePid(), name), limitLine(::getpid(), name));
  }
}

TEST_F(ContainmentTest, OpeningDescriptorsWithoutEndStopsAtTheLimit) {
  ResourceLimits limits;
  limits.openFiles = 64;
  std::unique_ptr<HostSession> session = startLoaded(withLimits(limits));
  const std::string reply = ask(*session, "open-files");
  EXPECT_THAT(reply, HasSubstr("errno=EMFILE"));
  // The remote holds a few of its own (standard streams, the channels' descriptors).
  EXPECT_GT(field(reply, "opened"), 40) << reply;
  EXPECT_LT(field(reply, "opened"), 64) << reply;
  EXPECT_EQ(session->terminate(), 0);
}

TEST_F(ContainmentTest, ForkingAndStartingThreadsWithoutEndStopAtTheLimit) {
  ResourceLimits limits;
  limits.threads = 6;
  std::unique_ptr<HostSession> session;
  try {
    session = startLoaded(withLimits(limits));
  } catch (const SessionError& e) {
    // Root is never held to RLIMIT_NPROC, and a machine without a pids cgroup to make (a chroot
    // without /sys/fs/cgroup, say) leaves no other way: the session refuses to start, as it must.
    if (e.kind() != SessionError::Kind::Unavailable) throw;
    GTEST_SKIP() << e.what();
  }
  // A sanitizer's runtime has threads of its own in the remote, which take up to two of the six.
  const long long least = vorn::test::sanitizedBuild() ? 4 : 6;
  // Twice the same: what the module started is gone again, so it may start as many once more.
  for (const char* command : {"fork-many 200", "threads-many 200", "fork-many 200"}) {
    SCOPED_TRACE(command);
    const std::string reply = ask(*session, command);
    EXPECT_THAT(reply, HasSubstr("errno=EAGAIN"));
    EXPECT_GE(field(reply, "started"), least) << reply;
    EXPECT_LE(field(reply, "started"), 6) << reply;
  }
  EXPECT_EQ(session->terminate(), 0);
}

TEST_F(ContainmentTest, ALimitTooSmallForTheRemoteItselfFailsTheStartClearly) {
  ResourceLimits limits;
  limits.openFiles = 3;
  SessionOptions options = withLimits(limits);
  options.remotePath = VORN_REMOTE_PATH;
  try {
    std::unique_ptr<HostSession> session = HostSession::start(services_, options);
    session->defineTargetLibrary(VORN_TEST_MODULE_PATH);
    FAIL() << "a remote without descriptors for its channels served";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::Crashed) << e.what();
  }
}

}  // namespace
