// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The kill matrix: a host process (calling_host.h) killed at random moments while it makes calls of
// every kind. Each time, its remote ends (by the death signal on POSIX, by the job's kill on close
// on Windows), the helper the module started and the rest of the remote's group end too,
// everything is reaped (on POSIX the test is the orphans' reaper), and none of the session's named
// objects is left.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
  unsigned long remote = 0;
  std::string base;
  unsigned long helper = 0;
};

std::optional<Started> parse(const std::string& line) {
  Started started;
  std::istringstream fields(line);
  if (!(fields >> started.remote >> started.base >> started.helper)) return std::nullopt;
  return started;
}

TEST(KillMatrixTest, AHostKilledAtRandomMomentsDuringCallsLeavesNothingBehind) {
  vorn::test::Watchdog watchdog(std::chrono::seconds(110));
  vorn::test::OrphanReaper reaper;
  ASSERT_TRUE(reaper.ok());
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delays(0, kLongestDelayMs - 1);
  std::chrono::steady_clock::duration slowest{};
  const std::optional<vorn::test::ProcessEnd> expectedEnd = vorn::test::orphanedRemoteEnd();

  for (int kill = 0; kill < kKills; ++kill) {
    const int delay = delays(random);
    SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(delay) + " ms (seed " +
                 std::to_string(seed) + ")");
    vorn::test::HostProcess host(vorn::test::kCallingHostMode);
    ASSERT_TRUE(host.started());
    const std::optional<std::string> line = host.readLine(std::chrono::seconds(20 * vorn::test::kTimeScale));
    ASSERT_TRUE(line.has_value()) << "the host did not start its session";
    const std::optional<Started> started = parse(*line);
    ASSERT_TRUE(started.has_value()) << *line;
    const std::optional<SeenProcess> remote = SeenProcess::of(started->remote);
    ASSERT_TRUE(remote.has_value()) << "the remote " << started->remote << " does not run";
    const std::optional<SeenProcess> helper = SeenProcess::of(started->helper);
    ASSERT_TRUE(helper.has_value()) << "the module's helper " << started->helper << " does not run";

    std::this_thread::sleep_for(std::chrono::milliseconds(delay));  // the random moment, not a wait
    const auto killed = std::chrono::steady_clock::now();
    host.killAndReap();
    const std::optional<vorn::test::ProcessEnd> end = remote->awaitEnd(kEndBound);
    if (!end) {
      remote->kill();
      remote->awaitEnd(kEndBound);
    }
    ASSERT_TRUE(end.has_value()) << "the remote " << started->remote << " outlived its killed host";
    slowest = std::max(slowest, std::chrono::steady_clock::now() - killed);
    if (expectedEnd) {
      EXPECT_EQ(end->signal, expectedEnd->signal) << "exit code " << end->exitCode.value_or(-1);
      EXPECT_EQ(end->exitCode, expectedEnd->exitCode) << "signal " << end->signal.value_or(-1);
    }

    EXPECT_TRUE(eventually([&] { return !helper->running(); }))
        << "the module's helper " << helper->pid() << " outlived the host";
    helper->kill();
    EXPECT_TRUE(eventually([&] { return vorn::test::runningGroupMembers(*remote).empty(); }))
        << "the remote's group outlived the host";
    // Nothing of the group is left unreaped either: each of its processes came here and was reaped.
    EXPECT_TRUE(eventually([&] {
      reaper.reapEnded();
      return vorn::test::groupMembers(*remote).empty();
    })) << "a process of the remote's group is left as a zombie";

    EXPECT_THAT(vorn::test::leftoverObjects(started->base), ::testing::IsEmpty());
    vorn::test::removeObjects(started->base);  // so that a failure leaves no debris either
  }
  std::printf("kill matrix: %d hosts killed; the slowest remote ended %.1f ms after its host's kill\n",
              kKills, std::chrono::duration<double, std::milli>(slowest).count());
}

}  // namespace
