// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-run's console control handler on Windows. The system ends a process as soon as the handler
// of a closing console (or a logoff, or a shutdown) returns, so that handler must not return before
// the run has ended in order; Ctrl-C's must return at once. Under wine the handler is called here
// directly: wine never ends a process after a closing event, so only the handler shows it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "support/time_scale.h"
#include "support/watchdog.h"
#include "vorn-run/console_events_win32.h"
#include "vorn-run/signal_watcher.h"

namespace {

using namespace std::chrono_literals;
using vorn::SignalWatcher;

class ConsoleEventTest : public ::testing::Test {
 protected:
  // A watcher whose run is starting its session: an event then marks the run as interrupted (before
  // that, one ends the process at once).
  static std::unique_ptr<SignalWatcher> startWatcher() {
    auto watcher =
        std::make_unique<SignalWatcher>(std::chrono::milliseconds(5000), [](const std::string&) {});
    watcher->sessionStarting();
    return watcher;
  }

  // Waits until `watcher` saw the event as an interruption of the run.
  static bool interruptedSoon(const SignalWatcher& watcher) {
    const auto end = std::chrono::steady_clock::now() + 10s * vorn::test::kTimeScale;
    while (!watcher.interrupted()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
};

TEST_F(ConsoleEventTest, ClosingEventsReturnOnlyOnceTheWatcherIsGone) {
  for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    std::unique_ptr<SignalWatcher> watcher = startWatcher();
    std::future<BOOL> handled =
        std::async(std::launch::async, [event] { return vorn::onConsoleEvent(event); });
    ASSERT_TRUE(interruptedSoon(*watcher));
    // The run goes on, so the process must not end yet.
    EXPECT_EQ(handled.wait_for(300ms), std::future_status::timeout);
    watcher.reset();
    ASSERT_EQ(handled.wait_for(10s * vorn::test::kTimeScale), std::future_status::ready);
    EXPECT_EQ(handled.get(), TRUE);
  }
}

TEST_F(ConsoleEventTest, CtrlCAndCtrlBreakReturnAtOnceAndInterruptTheRun) {
  for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    SCOPED_TRACE(event);
    std::unique_ptr<SignalWatcher> watcher = startWatcher();
    EXPECT_EQ(vorn::onConsoleEvent(event), TRUE);
    EXPECT_TRUE(interruptedSoon(*watcher));
  }
}

TEST_F(ConsoleEventTest, WithoutAWatcherEveryEventGetsTheSystemsDefault) {
  { std::unique_ptr<SignalWatcher> gone = startWatcher(); }
  for (const DWORD event : {CTRL_C_EVENT, CTRL_CLOSE_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    EXPECT_EQ(vorn::onConsoleEvent(event), FALSE);
  }
}

}  // namespace
