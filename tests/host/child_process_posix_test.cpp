// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "child_process.h"
#include "remote_child.h"
#include "support/watchdog.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using vorn::ChildExit;
using vorn::ChildProcess;
using vorn::test::startChild;

// Polls until the child has ended; the watchdog ends a test whose child never does.
ChildExit pollUntilEnded(const ChildProcess& child) {
  for (;;) {
    if (auto exit = child.poll()) return *exit;
    std::this_thread::sleep_for(1ms);
  }
}

// A child that has ended but is not yet reaped keeps its /proc entry as a zombie, so this stays
// true until somebody waits for it; only reaping makes stat fail.
bool exists(pid_t pid) {
  struct stat status {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &status) == 0;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  // Each test gets its own fixture object and so its own 30 s. The waits of 20 s below stay under
  // that, so a child that hangs in one of them fails an assertion before the watchdog steps in.
  vorn::test::Watchdog watchdog_{std::chrono::seconds(30)};
};

TEST_F(ChildProcessTest, PollReportsTheExitCodeWithoutReapingAndWaitExitReaps) {
  ChildProcess child = startChild("exit", {"7"});
  const ChildExit exit = pollUntilEnded(child);
  EXPECT_EQ(exit.exitCode, 7);
  EXPECT_FALSE(exit.signal.has_value());
  EXPECT_EQ(child.poll()->exitCode, 7) << "the status stays readable";
  EXPECT_TRUE(exists(child.pid())) << "not reaped by poll";

  // A zero timeout is enough, because the child is known to have ended; the call only has to
  // collect it.
  const auto reaped = child.waitExit(0ms);
  ASSERT_TRUE(reaped.has_value());
  EXPECT_EQ(reaped->exitCode, 7);
  EXPECT_FALSE(exists(child.pid()));
  EXPECT_EQ(child.poll()->exitCode, 7) << "still known after reaping";
}

TEST_F(ChildProcessTest, AKilledChildIsReportedWithItsSignal) {
  ChildProcess child = startChild("sleep");
  // A wait that runs out returns an empty optional and must leave the child running, or the kill
  // below would have nothing to end.
  EXPECT_FALSE(child.waitExit(10ms).has_value()) << "it still runs";
  EXPECT_FALSE(child.poll().has_value());
  child.kill();
  const auto exit = child.waitExit(20s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->signal, SIGKILL);
  EXPECT_FALSE(exit->exitCode.has_value());
  EXPECT_THAT(exit->describe(), HasSubstr("killed by signal 9"));
}

TEST_F(ChildProcessTest, TheDestructorKillsAndReapsARunningChild) {
  pid_t pid = -1;
  {
    ChildProcess child = startChild("sleep");
    pid = child.pid();
    ASSERT_GT(pid, 0);
  }
  int status = 0;
  // With WNOHANG, 0 would mean a child still running and its pid a zombie collected only here.
  // Just -1 with ECHILD shows that the destructor had already waited for it.
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1) << "already reaped";
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ChildProcessTest, MovingHandsTheChildOverAndAssigningEndsTheFormerOne) {
  ChildProcess first = startChild("sleep");
  const pid_t firstPid = first.pid();
  ChildProcess moved(std::move(first));
  EXPECT_EQ(first.pid(), -1);
  EXPECT_EQ(moved.pid(), firstPid);

  // The target still owns the sleeping child, so the assignment has to kill and reap that one
  // before it returns: the waitpid below does not wait and would otherwise give 0 or the pid.
  moved = startChild("exit", {"0"});
  int status = 0;
  EXPECT_EQ(::waitpid(firstPid, &status, WNOHANG), -1) << "the former child was ended and reaped";
  EXPECT_EQ(pollUntilEnded(moved).exitCode, 0);
}

TEST_F(ChildProcessTest, AProgramThatCannotBeExecutedRaisesTheExecsError) {
  try {
    // The failed exec has to surface as an exception from spawn itself, with the errno as its
    // code, and not as the exit code of a child that started.
    ChildProcess::spawn("/nonexistent/VornRemote", {});
    ADD_FAILURE() << "spawned a missing program";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
    EXPECT_THAT(error.what(), HasSubstr("/nonexistent/VornRemote"));
  }
}

TEST_F(ChildProcessTest, OnlyTheStandardStreamsAreInherited) {
  const int inheritable = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(inheritable, 0);
  // The child is told the descriptor's number and looks at that slot itself. As the descriptor
  // lacks O_CLOEXEC, exec alone would carry it over, so exit code 0 depends on spawn keeping it
  // out.
  ChildProcess child = startChild("fd-closed", {std::to_string(inheritable)});
  const auto exit = child.waitExit(20s);
  ::close(inheritable);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, 0) << "the child saw descriptor " << inheritable;
}

// Does nothing when called: it is only an address that differs from SIG_DFL and SIG_IGN, to be
// recognised again at the end of the test below.
void countSignal(int) {}

TEST_F(ChildProcessTest, TheChildStartsWithDefaultSignalsAndTheCallersOwnStayAsTheyWere) {
  // The caller's handler, ignored signal and blocked signal, which the child must not inherit.
  struct sigaction handler {};
  handler.sa_handler = countSignal;
  sigemptyset(&handler.sa_mask);
  // Exec resets a caught signal to its default by itself, but an ignored one stays ignored and the
  // blocked mask is passed on, so those two need spawn's own work.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previousUsr2 {
  }, previousPipe{};
  ASSERT_EQ(::sigaction(SIGUSR2, &handler, &previousUsr2), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previousPipe), 0);
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

  ChildProcess child = startChild("signals-default");
  const auto exit = child.waitExit(20s);

  // What the spawn left behind is read first, then the former state is put back, and only then
  // come the assertions: a failing ASSERT returns at once and would leave SIGUSR1 blocked and
  // SIGPIPE ignored for the tests that follow.
  sigset_t maskAfter;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  struct sigaction usr2After {
  }, pipeAfter{};
  ::sigaction(SIGUSR2, nullptr, &usr2After);
  ::sigaction(SIGPIPE, nullptr, &pipeAfter);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::sigaction(SIGUSR2, &previousUsr2, nullptr);
  ::sigaction(SIGPIPE, &previousPipe, nullptr);

  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, 0) << "the child inherited a blocked signal (3) or a disposition (4)";
  for (int number = 1; number < SIGRTMIN; ++number) {
    // SIGUSR1 must still be blocked, as this test blocked it; every other number must match the
    // mask from before, so a signal that was unblocked then expects 0.
    const int expected = number == SIGUSR1 ? 1 : ::sigismember(&previousMask, number);
    EXPECT_EQ(::sigismember(&maskAfter, number), expected)
        << "the caller's mask changed for signal " << number;
  }
  EXPECT_EQ(usr2After.sa_handler, &countSignal);
  EXPECT_EQ(pipeAfter.sa_handler, SIG_IGN);
}

TEST_F(ChildProcessTest, AChildIsKilledWhenTheThreadThatStartedItEnds) {
  // The parent-death signal follows the starting thread, not the process: see child_process.h.
  ChildProcess child;
  // Joining ends the starting thread while `child` lives on outside it, so neither the destructor
  // nor kill() can be what ends the sleeper.
  std::thread starter([&] { child = startChild("sleep"); });
  starter.join();
  const auto exit = child.waitExit(20s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->signal, SIGKILL);
}

}  // namespace
