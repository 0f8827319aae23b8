// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Orphan prevention: a host process killed while its module blocks takes its remote with it (by the
// death signal on POSIX, by the job's kill on close on Windows), and with the remote the helper
// process its module started; nothing of the remote is left (on POSIX, no zombie), and none of the
// session's nine named objects can be found: on POSIX the host removed their names as soon as the
// remote had answered, on Windows an object and its name go with their last handle.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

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

TEST(OrphanTest, AHostKilledWhileItsModuleBlocksTakesItsRemoteWithIt) {
  vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  vorn::test::OrphanReaper reaper;
  ASSERT_TRUE(reaper.ok());
  vorn::test::HostProcess host(vorn::test::kOrphanHostMode);
  ASSERT_TRUE(host.started());

  const std::optional<std::string> started = host.readLine(std::chrono::seconds(20 * vorn::test::kTimeScale));
  ASSERT_TRUE(started.has_value()) << "the host did not start its remote";
  std::istringstream fields(*started);
  unsigned long remotePid = 0;
  std::string base;
  unsigned long helperPid = 0;
  fields >> remotePid >> base >> helperPid;
  ASSERT_FALSE(base.empty()) << *started;
  const std::optional<vorn::test::SeenProcess> remote = vorn::test::SeenProcess::of(remotePid);
  ASSERT_TRUE(remote.has_value()) << *started;
  const std::optional<vorn::test::SeenProcess> helper = vorn::test::SeenProcess::of(helperPid);
  ASSERT_TRUE(helper.has_value()) << *started;
  EXPECT_EQ(host.readLine(std::chrono::seconds(20 * vorn::test::kTimeScale)),
            std::optional<std::string>("blocking"));

  host.killAndReap();
  const std::optional<vorn::test::ProcessEnd> end = remote->awaitEnd(kEndBound);
  if (!end) {
    remote->kill();
    remote->awaitEnd(kEndBound);
  }
  ASSERT_TRUE(end.has_value()) << "the remote " << remotePid << " outlived its killed host";
  // The death signal the remote asked for before it ran, where the platform names the end.
  if (const std::optional<vorn::test::ProcessEnd> expected = vorn::test::orphanedRemoteEnd()) {
    EXPECT_EQ(end->signal, expected->signal) << "exit code " << end->exitCode.value_or(-1);
    EXPECT_EQ(end->exitCode, expected->exitCode) << "signal " << end->signal.value_or(-1);
  }
  EXPECT_FALSE(vorn::test::processLeftBehind(remotePid));
  // On POSIX the death signal reaches the remote alone; what ends the rest of its group is the
  // remote's own warden, which has no host left to rely on. On Windows the helper is in the job.
  EXPECT_TRUE(vorn::test::eventually([&] { return !helper->running(); }))
      << "the module's helper " << helper->pid() << " outlived the host";
  helper->kill();

  // Removed here only when that failed, so that a failing run leaves no debris either.
  EXPECT_THAT(vorn::test::leftoverObjects(base), ::testing::IsEmpty());
  vorn::test::removeObjects(base);
}

}  // namespace
