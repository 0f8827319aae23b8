// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The module dies while the application's HostServices callback serves one of its requests: the
// call that waits for the module ends with Crashed when the callback is done, whichever thread the
// request came from and whichever thread of the host serves it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

#include "fault_fixture.h"
#include "support/test_platform.h"

namespace {

using ::testing::HasSubstr;
using vorn::HostSession;
using vorn::SessionError;
using vorn::test::ExpectedEnd;

// Makes the module die in the middle of each callback: the callback asks for a cancellation whose
// fault is set, so the module's background thread crashes while the callback still runs; the
// callback then answers as if nothing had happened.
class DyingModuleServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService, int32_t, int32_t status) override {
    killTheModule();
    return {0, "parameters", status};
  }
  vorn::StatusAnswer report(int32_t, const std::string&, int32_t status) override {
    killTheModule();
    return {0, status};
  }
  vorn::FetchAnswer bulkFetch(const vorn::FetchRequest& request) override {
    killTheModule();
    vorn::FetchAnswer answer;
    answer.valuesPerRow = request.valuesPerRow;
    answer.status = request.status;
    return answer;
  }

  void setSession(HostSession* session) {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = session;
  }
  // What the cancellation inside the callback ended with; read once the session is gone.
  std::optional<SessionError> cancelError() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelError_;
  }
  bool called() {
    std::lock_guard<std::mutex> lock(mutex_);
    return called_;
  }

 private:
  void killTheModule() {
    HostSession* session = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      called_ = true;
      session = session_;
    }
    if (session == nullptr) return;
    try {
      session->cancelExecution();
    } catch (const SessionError& error) {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelError_ = error;
    }
  }

  std::mutex mutex_;
  HostSession* session_ = nullptr;
  bool called_ = false;
  std::optional<SessionError> cancelError_;
};

struct ServiceCase {
  const char* request;  // what the module is asked to do: the service it calls
  const char* fault;    // how its cancellation misbehaves
  ExpectedEnd end;
};

const ServiceCase kCases[] = {
    // A text service, served on the thread that waits for the module's request.
    {"GetParameters 64", "crash", vorn::test::crashed(vorn::test::nullWriteEnd())},
    // A report from a second thread of the module, served on the session's receiver thread while
    // the module's main thread waits for it.
    {"thread Report hello", "abort", vorn::test::crashed(vorn::test::abortEnd())},
    // The iterator's fetch of input rows.
    {"BulkFetch 8", "exit 5", {SessionError::Kind::Crashed, 5, std::nullopt}},
};

class ServiceFaultTest : public vorn::test::FaultFixture {};

TEST_F(ServiceFaultTest, TheWaitingCallEndsWithCrashedWhenTheModuleDiesDuringACallback) {
  for (const ServiceCase& c : kCases) {
    SCOPED_TRACE(c.request);
    DyingModuleServices services;
    std::unique_ptr<HostSession> session =
        startLoaded(std::string("fault cancelExecution ") + c.fault, {}, &services);
    // The iterator and progress tables the module's requests need.
    ASSERT_EQ(session->beginExecution(3, 4).result, 0u);
    services.setSession(session.get());
    try {
      session->request(c.request);
      ADD_FAILURE() << "the request returned although the module died";
    } catch (const SessionError& error) {
      vorn::test::expectEnd(error, c.end, "vorn_component_request");
    }
    EXPECT_TRUE(services.called());
    endAndExpectNothingLeft(std::move(session));
    // The cancellation itself met the dead module too.
    const std::optional<SessionError> cancelError = services.cancelError();
    ASSERT_TRUE(cancelError.has_value());
    EXPECT_STREQ(vorn::kindName(cancelError->kind()), "Crashed") << cancelError->what();
    EXPECT_THAT(cancelError->what(), HasSubstr("vorn_component_cancelExecution"));
  }
  expectFreshSessionWorks();
}

}  // namespace
