// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-run when the remote program cannot start, and when the system refuses it a thread
// or memory: each is one line that says what could not be had and where, never a module crash or a
// bare system text. And its cleanup of what hosts killed while starting left in /dev/shm.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vorn::test::kData;
using vorn::test::kModule;
using vorn::test::ToolLaunch;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

class VornRunRemoteTest : public VornRunTest {
 protected:
  void TearDown() override {
    if (heldFd_ >= 0) ::close(heldFd_);
    VornRunTest::TearDown();
  }
  int heldFd_ = -1;

  std::string script(const std::string& name, const std::string& body) {
    const std::string path = write(name, "#!/bin/sh\n" + body + "\n");
    EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
    return path;
  }
};

TEST_F(VornRunRemoteTest, ARemoteThatCannotStartIsReportedAsSuchAndNotAsAModuleCrash) {
  struct StartCase {
    const char* what;
    std::string remote;
    std::string why;
  };
  const StartCase cases[] = {
      {"a file that cannot be executed", kData + "/people.csv",
       "cannot execute " + kData + "/people.csv: Permission denied"},
      {"a program that is not VornRemote", "/bin/true",
       "it exited with code 0 before it took the first request"},
      {"a module library", kModule, "before it took the first request"},
      {"a remote that fails while it starts", script("fails.sh", "exit 70"),
       "it exited with code 70 before it took the first request"},
      {"a remote that cannot open the objects",
       script("elsewhere.sh", "exec '" VORN_REMOTE_PATH "' vorn-elsewhere"),
       "it exited with code 0 before it took the first request"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolResult result = runModule("", {"--remote", c.remote});
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_THAT(lastLine(result.err),
                StartsWith("vorn-run: the remote program \"" + c.remote + "\" could not start: "));
    EXPECT_THAT(lastLine(result.err), HasSubstr(c.why));
  }
  // A module that crashes while it is loaded was taken in by a running remote: that is its crash.
  const ToolResult crash = runModule("", {"--entry", "vorn_test_entry_crash"});
  EXPECT_EQ(crash.exitCode, 4);
  EXPECT_THAT(lastLine(crash.err), StartsWith("vorn-run: the module crashed: "));
}

TEST_F(VornRunRemoteTest, ARefusedThreadOrMemoryIsNamedWithWhatNeededIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than these limits leave";
#endif
  if (std::getenv("VORN_TEST_TIME_SCALE") != nullptr) GTEST_SKIP() << "a checker needs more address space";
  constexpr long long kMiB = 1 << 20;
  // A stack limit above the address space makes every new thread's stack impossible to map.
  ToolLaunch noThreads;
  noThreads.limits = {{RLIMIT_STACK, 2048 * kMiB}, {RLIMIT_AS, 1024 * kMiB}};
  const ToolResult thread = ToolProcess::run({"--input", kData + "/people.csv", kModule}, "", noThreads);
  EXPECT_EQ(thread.exitCode, 7);
  EXPECT_EQ(thread.err,
            "vorn-run: cannot start the thread that watches for Ctrl-C: Resource temporarily unavailable\n");

  // A device is held in memory whole; one without end runs out of it.
  ToolLaunch littleMemory;
  littleMemory.limits = {{RLIMIT_AS, 512 * kMiB}};
  const ToolResult memory = ToolProcess::run({"--input", "/dev/zero", kModule}, "", littleMemory);
  EXPECT_EQ(memory.exitCode, 8);
  EXPECT_THAT(memory.err, StartsWith("vorn-run: cannot read input file \"/dev/zero\": out of memory after "));
}

// A fresh base name of this program's naming, for objects the test makes itself.
std::string freshBase() {
  std::random_device random;
  std::string base = "vorn-";
  for (int i = 0; i < 32; ++i) base += "0123456789abcdef"[random() % 16];
  return base;
}

TEST_F(VornRunRemoteTest, CleanupRemovesWhatAKilledHostLeftAndKeepsWhatIsInUse) {
  const std::string left = freshBase() + ".main";
  const std::string leftSemaphore = "sem." + freshBase() + "_main.toremote";
  const std::string held = freshBase() + ".main";
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const std::string& name : {left, leftSemaphore, held}) {
    const int fd = ::open(("/dev/shm/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::futimens(fd, old), 0);
    if (name == held) {
      heldFd_ = fd;  // a live host or remote keeps its objects open or mapped
    } else {
      ::close(fd);
    }
  }
  const ToolResult result = ToolProcess::run({"--cleanup"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("removed " + left + "\n"));
  EXPECT_THAT(result.out, HasSubstr("removed " + leftSemaphore + "\n"));
  EXPECT_THAT(result.out, Not(HasSubstr(held)));
  EXPECT_NE(::access(("/dev/shm/" + left).c_str(), F_OK), 0);
  EXPECT_EQ(::access(("/dev/shm/" + held).c_str(), F_OK), 0);
  ::unlink(("/dev/shm/" + held).c_str());
  ::close(heldFd_);
  heldFd_ = -1;
}

}  // namespace
