// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "remote_child.h"
#include "support/watchdog.h"
#include "vorn/host/session_error.h"

namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;
using vorn::ChildProcess;
using vorn::RemoteWatch;
using vorn::SessionError;

// The error that check() raised; fails the test when it raised none.
SessionError checkError(RemoteWatch& watch, const char* channel, const char* awaited) {
  try {
    // check() reports by throwing, so a normal return from it falls through to the failure below.
    watch.check(channel, awaited);
  } catch (const SessionError& error) {
    return error;
  }
  ADD_FAILURE() << "check() let the wait go on";
  // A placeholder, needed because ADD_FAILURE() does not leave the function. The callers expect
  // other kinds, so their own checks fail on it too.
  return SessionError(SessionError::Kind::Protocol, "none");
}

TEST(RemoteWatchTest, WithoutChildOrDeadlineEveryWaitGoesOn) {
  RemoteWatch watch;
  EXPECT_NO_THROW(watch.check("main", "a message"));
  // A deadline that is set but still an hour away must not end the wait either.
  watch.setDeadline(std::chrono::steady_clock::now() + 1h);
  EXPECT_NO_THROW(watch.check("main", "a message"));
}

TEST(RemoteWatchTest, APassedDeadlineEndsTheWaitNamingChannelAwaitedAndCall) {
  RemoteWatch watch;
  watch.setCallName("vorn_initialise");
  // Already passed when set, so the first check() must throw and the test never has to sleep.
  watch.setDeadline(std::chrono::steady_clock::now() - 1ms);
  const SessionError error = checkError(watch, "async_toremote", "the next chunk of a message");
  EXPECT_EQ(error.kind(), SessionError::Kind::DeadlinePassed);
  EXPECT_THAT(error.what(),
              AllOf(HasSubstr("deadline"), HasSubstr("\"async_toremote\""),
                    HasSubstr("the next chunk of a message"), HasSubstr("\"vorn_initialise\"")));
  // No process ended here, so the error must not carry an exit code.
  EXPECT_FALSE(error.exitCode().has_value());

  // Without its deadline the same watch lets waits go on again, although the call name is still
  // set.
  watch.clearDeadline();
  EXPECT_NO_THROW(watch.check("main", "a message"));
}

TEST(RemoteWatchTest, SetCallReplacesNameContextAndDeadlineTogether) {
  RemoteWatch watch;
  // The context starts with its own blank because the message expected below has it directly after
  // the quoted call name.
  watch.setCall("vorn_component_request", " inside \"vorn_component_beginExecution\"",
                std::chrono::steady_clock::now() - 1ms);
  const SessionError error = checkError(watch, "main", "a message");
  EXPECT_EQ(error.kind(), SessionError::Kind::DeadlinePassed);
  EXPECT_THAT(error.what(), HasSubstr("during the call \"vorn_component_request\" inside "
                                      "\"vorn_component_beginExecution\""));

  // The passed deadline of the call before would make this check throw if std::nullopt left it in
  // place.
  watch.setCall("vorn_component_configure", "", std::nullopt);
  EXPECT_NO_THROW(watch.check("main", "a message")) << "no deadline any more";
  // A passed deadline again, just to obtain a message in which the old context would show.
  watch.setCall("vorn_component_configure", "", std::chrono::steady_clock::now() - 1ms);
  EXPECT_THAT(checkError(watch, "main", "a message").what(),
              AllOf(HasSubstr("\"vorn_component_configure\""), ::testing::Not(HasSubstr("inside"))))
      << "the context of the call before is gone";
}

TEST(RemoteWatchTest, AnEndedChildIsReportedAsCrashedEvenAfterTheDeadline) {
  vorn::test::Watchdog watchdog(30s);
  ChildProcess child = ChildProcess::spawn(vorn::test::selfPath(), vorn::test::childArguments("exit", {"9"}));
  // The loop below waits until poll() reports the end, so that check() meets a child that has
  // certainly ended. The loop has no bound of its own; the watchdog provides it.
  RemoteWatch watch(&child);
  while (!child.poll()) std::this_thread::sleep_for(1ms);
  // Now both reasons to stop hold, the ended child and the passed deadline, and the expectations
  // below settle which one wins: Crashed, with the child's exit code 9.
  watch.setDeadline(std::chrono::steady_clock::now() - 1ms);
  const SessionError error = checkError(watch, "main", "a message");
  EXPECT_EQ(error.kind(), SessionError::Kind::Crashed);
  EXPECT_EQ(error.exitCode(), 9);
  EXPECT_FALSE(error.signal().has_value());
  EXPECT_THAT(error.what(),
              AllOf(HasSubstr("exited with code 9"), HasSubstr("\"main\""), HasSubstr("a message")));
}

// After a signal the remote has delivered what was awaited, even if it ended right after (as it does
// once it answered TERMINATE): only the deadline counts then.
TEST(RemoteWatchTest, AfterASignalOnlyAPassedDeadlineEndsTheWait) {
  vorn::test::Watchdog watchdog(30s);
  ChildProcess child = ChildProcess::spawn(vorn::test::selfPath(), vorn::test::childArguments("exit", {"0"}));
  RemoteWatch watch(&child);
  watch.setCallName("TERMINATE");
  while (!child.poll()) std::this_thread::sleep_for(1ms);
  // The child has already ended at this point, and still the wait may go on, both without a
  // deadline and with one that lies ahead.
  EXPECT_NO_THROW(watch.checkSignalled("main", "a message"));
  watch.setDeadline(std::chrono::steady_clock::now() + 1h);
  EXPECT_NO_THROW(watch.checkSignalled("main", "a message"));

  watch.setDeadline(std::chrono::steady_clock::now() - 1ms);
  // checkError() goes through check(), so the error of checkSignalled() is caught here directly.
  try {
    watch.checkSignalled("main", "the peer to take a chunk");
    ADD_FAILURE() << "checkSignalled() let the wait go on past the deadline";
  } catch (const SessionError& error) {
    // The reverse of the test before: with an ended child and a passed deadline, the deadline is
    // what gets reported.
    EXPECT_EQ(error.kind(), SessionError::Kind::DeadlinePassed);
    EXPECT_THAT(error.what(), AllOf(HasSubstr("\"main\""), HasSubstr("the peer to take a chunk"),
                                    HasSubstr("\"TERMINATE\"")));
  }
}

}  // namespace
