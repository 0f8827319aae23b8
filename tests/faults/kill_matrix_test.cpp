// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The kill matrix: a host process (calling_host.h) killed by SIGKILL at random moments while it
// makes calls of every kind. Each time, its remote ends by the death signal, the helper the module
// forked and the rest of the remote's process group end too, everything is reaped (here: the test
// is the orphans' reaper), and no shared object of the session is left in /dev/shm.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "calling_host.h"
#include "fault_fixture.h"
#include "host_process.h"
#include "process_probe.h"
#include "support/time_scale.h"
#include "support/watchdog.h"
#include "transport/shm_test_objects.h"

namespace {

using vorn::test::eventually;
using vorn::test::SeenProcess;

constexpr int kKills = 50;
// The kill comes at a random moment this long at most after the host began its calls.
constexpr int kLongestDelayMs = 100;
// How long a remote may take to end once its host is gone: a bound on liveness, not a speed.
constexpr std::chrono::seconds kEndBound{10 * vorn::test::kTimeScale};

struct Started {
  pid_t remote = -1;
  std::string base;
  pid_t helper = -1;
};

std::optional<Started> parse(const std::string& line) {
  Started started;
  std::istringstream fields(line);
  if (!(fields >> started.remote >> started.base >> started.helper)) return std::nullopt;
  return started;
}

// Waits for `pid`, a child of this process (the orphans' reaper), to end; reaps it.
std::optional<int> reapWhenEnded(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kEndBound;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if ((got < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Reaps every child that has ended: the orphans the killed host's remote left to this process.
void reapOrphans() {
  int status = 0;
  while (::waitpid(-1, &status, WNOHANG) > 0) {
  }
}

TEST(KillMatrixTest, AHostKilledAtRandomMomentsDuringCallsLeavesNothingBehind) {
  vorn::test::Watchdog watchdog(std::chrono::seconds(110));
  vorn::test::OrphanReaper reaper;
  ASSERT_TRUE(reaper.ok());
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delays(0, kLongestDelayMs - 1);
  std::chrono::steady_clock::duration slowest{};

  for (int kill = 0; kill < kKills; ++kill) {
    const int delay = delays(random);
    SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(delay) + " ms (seed " +
                 std::to_string(seed) + ")");
    vorn::test::HostProcess host(vorn::test::kCallingHostFlag);
    ASSERT_GT(host.pid(), 0);
    const std::optional<std::string> line = host.readLine(std::chrono::seconds(20 * vorn::test::kTimeScale));
    ASSERT_TRUE(line.has_value()) << "the host did not start its session";
    const std::optional<Started> started = parse(*line);
    ASSERT_TRUE(started.has_value()) << *line;
    const std::optional<SeenProcess> helper = SeenProcess::of(started->helper);
    ASSERT_TRUE(helper.has_value()) << "the module's helper " << started->helper << " does not run";

    std::this_thread::sleep_for(std::chrono::milliseconds(delay));  // the random moment, not a wait
    const auto killed = std::chrono::steady_clock::now();
    host.killAndReap();
    const std::optional<int> status = reapWhenEnded(started->remote);
    if (!status) {
      ::kill(started->remote, SIGKILL);
      ::waitpid(started->remote, nullptr, 0);
    }
    ASSERT_TRUE(status.has_value()) << "the remote " << started->remote << " outlived its killed host";
    slowest = std::max(slowest, std::chrono::steady_clock::now() - killed);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "status " << *status;

    EXPECT_TRUE(eventually([&] { return !helper->running(); }))
        << "the module's helper " << helper->pid() << " outlived the host";
    helper->kill();
    EXPECT_TRUE(eventually([&] { return vorn::test::runningGroupMembers(started->remote).empty(); }))
        << "the remote's process group outlived the host";
    // Nothing of the group is left unreaped either: each of its processes came here and was reaped.
    EXPECT_TRUE(eventually([&] {
      reapOrphans();
      return vorn::test::groupMembers(started->remote).empty();
    })) << "a process of the remote's group is left as a zombie";

    EXPECT_THAT(vorn::test::leftoverObjects(started->base), ::testing::IsEmpty());
    vorn::test::removeObjects(started->base);  // so that a failure leaves no debris either
  }
  std::printf("kill matrix: %d hosts killed; the slowest remote ended %.1f ms after its host's kill\n",
              kKills, std::chrono::duration<double, std::milli>(slowest).count());
}

}  // namespace
