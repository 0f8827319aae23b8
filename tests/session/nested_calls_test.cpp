// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The bound on nesting at the host's end: an application whose service answers call the module
// again, without end. The session makes calls up to the bound and refuses the first one beyond it
// with a Protocol error instead of letting the stacks of both processes grow until one of them dies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "protocol/wire_constants.h"
#include "support/watchdog.h"
#include "vorn/host/host_session.h"

namespace {

using ::testing::HasSubstr;
using vorn::SessionError;

// Answers every GetParameters by asking the module for another one first.
class RecursingServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService, int32_t, int32_t status) override {
    ++depth;
    deepest = std::max(deepest, depth);
    try {
      session->request("GetParameters 16");
    } catch (const SessionError& e) {
      if (!firstError) firstError = e;
      --depth;
      throw;
    }
    --depth;
    return {0, "parameters", status};
  }

  vorn::HostSession* session = nullptr;
  uint32_t depth = 0;
  uint32_t deepest = 0;
  std::optional<SessionError> firstError;
};

TEST(NestedCallsTest, TheFirstCallBeyondTheBoundIsAProtocolError) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(120));
  RecursingServices services;
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.callDeadline = std::chrono::seconds(60);
  auto session = vorn::HostSession::start(services, options);
  services.session = session.get();
  ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
  ASSERT_EQ(session->initialise(1).result, 0u);
  ASSERT_EQ(session->createComponent(2, "").result, 0u);

  try {
    session->request("GetParameters 16");
    FAIL() << "expected a session error";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::Protocol) << e.what();
  }
  // The outermost call and the 255 made from inside a service were served; the one the 256th
  // service would have made was never sent.
  EXPECT_EQ(services.deepest, Remote::kMaxNestingDepth);
  ASSERT_TRUE(services.firstError.has_value());
  EXPECT_EQ(services.firstError->kind(), SessionError::Kind::Protocol);
  EXPECT_THAT(services.firstError->what(), HasSubstr("\"vorn_component_request\" was not sent"));
  EXPECT_THAT(services.firstError->what(), HasSubstr("deeper than 256 levels"));
  EXPECT_THROW(session->configure(), SessionError) << "the session stays broken";
}

}  // namespace
