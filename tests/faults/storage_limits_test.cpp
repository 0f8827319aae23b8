// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Too little room for the shared segments: a /dev/shm nearly full, or a file-size limit below a
// segment's size, is a clear Transport error when the session starts, and never a signal later
// (SIGBUS at the first touch of a page without storage, SIGXFSZ from the limit). Each case runs in
// a host process of its own (limited_host.h), whose end and output the test reads.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "limited_host.h"
#include "support/test_platform.h"
#include "support/watchdog.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;

struct HostRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs this binary as the limited host with `arguments` and collects its output lines.
HostRun runLimitedHost(const std::vector<std::string>& arguments) {
  HostRun run;
  const std::string self = vorn::test::selfPath();
  if (self.empty()) return run;
  std::vector<std::string> words{self, std::string("--child=") + vorn::test::kLimitedHostMode};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string output;
  char chunk[512];
  ssize_t got = 0;
  while (spawned == 0 && (got = ::read(fds[0], chunk, sizeof chunk)) != 0) {
    if (got > 0) output.append(chunk, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  ::close(fds[0]);
  if (spawned != 0) return run;
  while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = output.find('\n', start);
    run.lines.push_back(output.substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return run;
}

std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

constexpr char kNoSpace[] = "error Transport no space for the shared segments: 1 MiB needed in /dev/shm";

struct ShmCase {
  const char* what;
  const char* kib;
  const char* sessions;
  std::vector<std::string> outcome;
};

TEST(StorageLimitsTest, ASessionFindsTooLittleRoomInDevShmAtItsStartNotLater) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(90));
  const ShmCase cases[] = {
      {"room for no session", "256", "1", {std::string("1 ") + kNoSpace}},
      // Created without storage, the second session's objects took nothing at first, and the
      // first large request that touched their pages ran out of room in whichever process.
      {"room for one session of two", "1600", "2", {"1 ran", std::string("2 ") + kNoSpace}},
  };
  for (const ShmCase& c : cases) {
    SCOPED_TRACE(c.what);
    const HostRun run = runLimitedHost({"shm", c.kib, c.sessions});
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << describeStatus(run.status);
    ASSERT_FALSE(run.lines.empty());
    if (run.lines[0].rfind("skip ", 0) == 0) GTEST_SKIP() << run.lines[0];
    EXPECT_EQ(run.lines, c.outcome);
  }
}

TEST(StorageLimitsTest, AFileSizeLimitBelowASegmentIsAnErrorAtTheStartAndNoSignal) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(90));
  // 64 KiB: room for the two small segments, not for main's 1 MiB.
  const HostRun run = runLimitedHost({"fsize", "65536"});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << describeStatus(run.status);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_THAT(run.lines[0], HasSubstr("error Transport the shared object \""));
  EXPECT_THAT(run.lines[0], HasSubstr(".main\" exceeds the file-size limit (ulimit -f): "));
  // The process's own SIGXFSZ handler never saw the signal the kernel sent with EFBIG.
  EXPECT_EQ(run.lines[1], "xfsz 0");
}

}  // namespace
