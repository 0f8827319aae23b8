// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Cancellation that the module does not honour: either the cancellation is answered and the module
// goes on blocking until the call's deadline, or the cancellation itself goes unanswered until its
// own deadline. Either way the host ends the remote, the waiting call raises SessionError and the
// session leaves nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "fault_fixture.h"

namespace {

using ::testing::HasSubstr;
using vorn::HostSession;
using vorn::SessionError;

class CancelEscalationTest : public vorn::test::FaultFixture {
 protected:
  // Lets the execution get under way before the cancellation is sent; the tests hold whichever
  // comes first, this only makes the usual order likely.
  static constexpr std::chrono::milliseconds kHeadStart{50};

  // Runs beginExecution while another thread cancels; returns the error beginExecution raised.
  std::optional<SessionError> beginWhileCancelling(HostSession& session,
                                                   const std::function<void()>& cancel) {
    std::thread canceller([&] {
      std::this_thread::sleep_for(kHeadStart);
      cancel();
    });
    std::optional<SessionError> failure;
    try {
      session.beginExecution(3, 4);
    } catch (const SessionError& error) {
      failure = error;
    }
    canceller.join();
    return failure;
  }
};

TEST_F(CancelEscalationTest, AnAnsweredCancelThatTheModuleIgnoresEndsAtTheCallDeadline) {
  std::unique_ptr<HostSession> session = startLoaded("fault beginExecution hang");
  // Only for the call that hangs: loading the module may take longer under valgrind.
  session->setCallDeadline(std::chrono::milliseconds(1000));
  std::optional<vorn::CallResult> cancelled;
  const std::optional<SessionError> failure =
      beginWhileCancelling(*session, [&] { cancelled = session->cancelExecution(); });
  ASSERT_TRUE(cancelled.has_value()) << "the cancellation was not answered";
  EXPECT_EQ(cancelled->result, 0u);
  ASSERT_TRUE(failure.has_value()) << "beginExecution returned although the module hangs in it";
  vorn::test::expectEnd(*failure, {SessionError::Kind::DeadlinePassed, std::nullopt, std::nullopt},
                        "vorn_component_beginExecution");
  EXPECT_THROW(session->endExecution(), SessionError);
  endAndExpectNothingLeft(std::move(session));
  expectFreshSessionWorks();
}

TEST_F(CancelEscalationTest, AnUnansweredCancelPassesItsDeadlineAndTheHostEndsTheRemote) {
  // beginExecution waits (for seconds) for a cancellation that hangs before it reaches the module;
  // the call itself has no deadline, so only the cancellation's deadline can end it.
  vorn::SessionOptions options;
  options.cancelDeadline = kShortDeadline;
  std::unique_ptr<HostSession> session =
      startLoaded("block-until-cancel\nfault cancelExecution hang", options);
  std::optional<SessionError> cancelFailure;
  const std::optional<SessionError> failure = beginWhileCancelling(*session, [&] {
    try {
      session->cancelExecution();
    } catch (const SessionError& error) {
      cancelFailure = error;
    }
  });
  ASSERT_TRUE(cancelFailure.has_value()) << "the hanging cancellation returned";
  vorn::test::expectEnd(*cancelFailure, {SessionError::Kind::DeadlinePassed, std::nullopt, std::nullopt},
                        "vorn_component_cancelExecution");
  ASSERT_TRUE(failure.has_value()) << "beginExecution returned although the remote was ended";
  // The module did not crash: the host ended it because its cancellation went unanswered, and the
  // waiting call says so rather than reporting the host's own kill as a crash.
  EXPECT_STRNE(vorn::kindName(failure->kind()), "Crashed") << failure->what();
  EXPECT_THAT(failure->what(), HasSubstr("\"vorn_component_beginExecution\""));
  EXPECT_THAT(failure->what(), HasSubstr("\"vorn_component_cancelExecution\""));
  endAndExpectNothingLeft(std::move(session));
  expectFreshSessionWorks();
}

}  // namespace
