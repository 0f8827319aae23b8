// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A call's deadline against a module that keeps the main channel busy with service requests, on
// the real VornRemote with the scriptable test module: the deadline counts from the call's start,
// holds however often the remote signals, and covers the calls the host makes while serving.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/watchdog.h"
#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"
#include "vorn/host/session_error.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using vorn::HostSession;
using vorn::SessionError;

// Each Trace takes the host a millisecond: the module's next request comes long before a 50 ms
// slice of the host's wait could pass, and 20 000 of them take 20 s at the least.
constexpr char kBusyScript[] = "repeat 20000 Trace busy";

class PacedServices : public vorn::HostServices {
 public:
  void trace(int32_t, const std::string&) override { std::this_thread::sleep_for(1ms); }
  vorn::ServiceAnswer text(vorn::TextService which, int32_t handle, int32_t status) override {
    if (onText) return onText(which, handle, status);
    return vorn::HostServices::text(which, handle, status);
  }
  std::function<vorn::ServiceAnswer(vorn::TextService, int32_t, int32_t)> onText;
};

class CallDeadlineTest : public ::testing::Test {
 protected:
  std::unique_ptr<HostSession> startLoaded(std::chrono::milliseconds deadline) {
    vorn::SessionOptions options;
    options.remotePath = VORN_REMOTE_PATH;
    auto session = HostSession::start(services_, options);
    EXPECT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    EXPECT_EQ(session->initialise(1).result, 0u);
    EXPECT_EQ(session->createComponent(2, "component").result, 0u);
    // From here on: starting the remote and loading the module may take seconds under valgrind.
    session->setCallDeadline(deadline);
    return session;
  }

  // Runs `script` as a request, which must end with DeadlinePassed well before the module would
  // have finished; returns the error's text.
  static std::string expectDeadline(HostSession& session, const std::string& script) {
    const auto begun = std::chrono::steady_clock::now();
    try {
      session.request(script);
      ADD_FAILURE() << "the request was answered";
    } catch (const SessionError& e) {
      // Generous: what matters is that it ends near the 3 s deadline, not after the module's 20 s.
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
      EXPECT_LT(took.count(), 15000) << e.what();
      EXPECT_STREQ(vorn::kindName(e.kind()), vorn::kindName(SessionError::Kind::DeadlinePassed)) << e.what();
      return e.what();
    }
    return {};
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
  PacedServices services_;
};

TEST_F(CallDeadlineTest, EndlessServiceRequestsDoNotOutrunTheCallsDeadline) {
  auto session = startLoaded(3s);
  EXPECT_THAT(expectDeadline(*session, kBusyScript),
              HasSubstr("during the call \"vorn_component_request\" after serving its \"Trace\" request"));
}

TEST_F(CallDeadlineTest, ACallMadeWhileServingEndsByTheDeadlineOfTheCallItServes) {
  auto session = startLoaded(3s);
  services_.onText = [&](vorn::TextService, int32_t, int32_t status) {
    // The nested call is given a far later deadline of its own; the enclosing one still holds.
    session->setCallDeadline(std::chrono::minutes(10));
    session->request(kBusyScript);
    return vorn::ServiceAnswer{0, "params", status};
  };
  EXPECT_THAT(
      expectDeadline(*session, "GetParameters 64"),
      HasSubstr("during the call \"vorn_component_request\" after serving its \"Trace\" request inside "
                "\"vorn_component_request\""));
}

}  // namespace
