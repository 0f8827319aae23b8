// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What an application's service throws belongs to the call that was waiting for the service: a
// cancellation made meanwhile from another thread neither raises it nor takes it away.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "support/watchdog.h"
#include "vorn/host/host_session.h"

namespace {

// GetParameters fails; GetFilePath cancels from a second thread, and answers once that is done.
class CancellingServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService, int32_t, int32_t) override {
    throw std::runtime_error("no parameters today");
  }
  vorn::ServiceAnswer filePath(int32_t, const std::string&, int32_t status) override {
    std::thread canceller([this] {
      try {
        cancelResult = session->cancelExecution().result;
      } catch (const std::exception& e) {
        cancelError = e.what();
      }
    });
    canceller.join();
    return {0, "/path", status};
  }

  vorn::HostSession* session = nullptr;
  uint32_t cancelResult = 99;
  std::string cancelError;
};

TEST(CancelFailureTest, AServiceFailureOfTheMainCallStaysWithIt) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  CancellingServices services;
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.callDeadline = std::chrono::seconds(30);
  auto session = vorn::HostSession::start(services, options);
  services.session = session.get();
  ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
  ASSERT_EQ(session->initialise(1).result, 0u);
  ASSERT_EQ(session->createComponent(2, "").result, 0u);

  // The failure of GetParameters is kept for the request while GetFilePath cancels.
  try {
    session->request("GetParameters 16\nGetFilePath key 16");
    ADD_FAILURE() << "the request should raise the service's failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no parameters today");
  }
  EXPECT_EQ(services.cancelError, "");
  EXPECT_EQ(services.cancelResult, 0u);
  EXPECT_EQ(session->terminate(), 0);
}

}  // namespace
