// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Orphan prevention: a host process killed by SIGKILL while its module blocks takes its remote with
// it, and with the remote the helper process its module forked; the remote leaves no zombie, and
// nothing is left in /dev/shm: the host removed the names of its nine shared objects as soon as the
// remote had answered.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "fault_fixture.h"
#include "host_process.h"
#include "orphan_host.h"
#include "process_probe.h"
#include "support/time_scale.h"
#include "support/watchdog.h"
#include "transport/shm_test_objects.h"

namespace {

// How long the remote may take to end once its host is gone: a bound on liveness, not a speed.
constexpr std::chrono::seconds kEndBound{10 * vorn::test::kTimeScale};
constexpr std::chrono::milliseconds kPollInterval{10};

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
  vorn::test::OrphanReaper reaper;
  ASSERT_TRUE(reaper.ok());
  vorn::test::HostProcess host(vorn::test::kOrphanHostFlag);
  ASSERT_GT(host.pid(), 0);

  const std::optional<std::string> started = host.readLine(std::chrono::seconds(20 * vorn::test::kTimeScale));
  ASSERT_TRUE(started.has_value()) << "the host did not start its remote";
  std::istringstream fields(*started);
  pid_t remote = -1;
  std::string base;
  pid_t helperPid = -1;
  fields >> remote >> base >> helperPid;
  ASSERT_GT(remote, 0) << *started;
  ASSERT_FALSE(base.empty()) << *started;
  const std::optional<vorn::test::SeenProcess> helper = vorn::test::SeenProcess::of(helperPid);
  ASSERT_TRUE(helper.has_value()) << *started;
  EXPECT_EQ(host.readLine(std::chrono::seconds(20 * vorn::test::kTimeScale)),
            std::optional<std::string>("blocking"));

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
  // The death signal reaches the remote alone; what ends the rest of its group is the remote's own
  // warden, which has no host left to rely on.
  EXPECT_TRUE(vorn::test::eventually([&] { return !helper->running(); }))
      << "the module's helper " << helper->pid() << " outlived the host";
  helper->kill();

  // The host removed the nine names once the remote had answered, so its death leaves nothing in
  // /dev/shm (the objects went with the last process that had them mapped). Removed here only
  // when that failed, so that a failing run leaves no debris either.
  EXPECT_THAT(vorn::test::leftoverObjects(base), ::testing::IsEmpty());
  vorn::test::removeObjects(base);
}

}  // namespace
