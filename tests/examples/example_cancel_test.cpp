// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A cancellation at any moment of a session, as vorn-run's interrupt handler may send one: before
// the component exists and after it is gone, the example modules (which write through the handle
// they are given) are never reached; in between, the cancellation is theirs.

#include <gtest/gtest.h>

#include <vorn/module.h>

#include "example_host.h"
#include "support/watchdog.h"
#include "vorn/host/host_session.h"

namespace {

constexpr const char* kCancellableModules[] = {VORN_EXAMPLE_UPPER_COLUMNS_PATH, VORN_EXAMPLE_AGGREGATE_PATH};

TEST(ExampleCancelTest, ACancellationWithoutAComponentNeverReachesTheModule) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  for (const char* path : kCancellableModules) {
    SCOPED_TRACE(path);
    vorn::test::ExampleHost host;
    vorn::SessionOptions options;
    options.remotePath = VORN_REMOTE_PATH;
    options.callDeadline = std::chrono::seconds(30);
    auto session = vorn::HostSession::start(host, options);
    ASSERT_EQ(session->defineTargetLibrary(path).result, 0u);
    ASSERT_EQ(session->initialise(1).result, 0u);
    EXPECT_EQ(session->cancelExecution().result, VORN_RESULT_NOT_PROVIDED) << "before the creation";
    ASSERT_EQ(session->createComponent(2, "").result, 0u);
    EXPECT_EQ(session->cancelExecution().result, 0u) << "with a live component";
    ASSERT_EQ(session->destroyComponent().result, 0u);
    EXPECT_EQ(session->cancelExecution().result, VORN_RESULT_NOT_PROVIDED) << "after the destruction";
    // A write through a freed component would end an address-sanitized remote with an error exit.
    EXPECT_EQ(session->terminate(), 0);
  }
}

}  // namespace
