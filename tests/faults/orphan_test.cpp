// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Orphan prevention: a host process killed by SIGKILL while its module blocks takes its remote with
// it, and the remote leaves no zombie. The host cannot remove its nine shared objects then; the
// test removes them by their base name.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "fault_fixture.h"
#include "orphan_host.h"
#include "support/watchdog.h"
#include "transport/shm_test_objects.h"

extern char** environ;

namespace {

// How long the remote may take to end once its host is gone: a bound on liveness, not a speed.
constexpr std::chrono::seconds kEndBound{10};
constexpr std::chrono::milliseconds kPollInterval{10};

std::string selfPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The orphan host: this binary run again, its standard output on a pipe read line by line.
class HostProcess {
 public:
  HostProcess() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string path = selfPath();
    std::string flag = vorn::test::kOrphanHostFlag;
    char* argv[] = {path.data(), flag.data(), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    output_ = fds[0];
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() {
    killAndReap();
    if (output_ >= 0) ::close(output_);
  }

  pid_t pid() const { return pid_; }

  // The next line of its output, or nothing when none comes within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (output_ < 0 || left.count() <= 0) return std::nullopt;
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<size_t>(got));
    }
  }

  void killAndReap() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
};

// Makes this process the reaper of its descendants' orphans while it lives, so that the remote,
// orphaned, becomes a child of the test: its end can be seen and reaped here, whatever the
// system's init does with orphans.
class OrphanReaper {
 public:
  OrphanReaper() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
  ~OrphanReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Waits up to kEndBound for `pid`, a child of this process, to end, and reaps it.
std::optional<int> waitForEnd(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kEndBound;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

TEST(OrphanTest, AHostKilledWhileItsModuleBlocksTakesItsRemoteWithIt) {
  vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  OrphanReaper reaper;
  ASSERT_TRUE(reaper.ok());
  HostProcess host;
  ASSERT_GT(host.pid(), 0);

  const std::optional<std::string> started = host.readLine(std::chrono::seconds(20));
  ASSERT_TRUE(started.has_value()) << "the host did not start its remote";
  std::istringstream fields(*started);
  pid_t remote = -1;
  std::string base;
  fields >> remote >> base;
  ASSERT_GT(remote, 0) << *started;
  ASSERT_FALSE(base.empty()) << *started;
  EXPECT_EQ(host.readLine(std::chrono::seconds(20)), std::optional<std::string>("blocking"));

  host.killAndReap();
  const std::optional<int> status = waitForEnd(remote);
  if (!status) {
    ::kill(remote, SIGKILL);
    ::waitpid(remote, nullptr, 0);
  }
  ASSERT_TRUE(status.has_value()) << "the remote " << remote << " outlived its killed host";
  // The death signal the remote asked for before it ran.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "status " << *status;
  EXPECT_FALSE(vorn::test::isUnreapedChild(remote));

  // A killed host leaves its nine names behind; nobody else may remove them but its own user.
  vorn::test::removeObjects(base);
  EXPECT_THAT(vorn::test::leftoverObjects(base), ::testing::IsEmpty());
}

}  // namespace
