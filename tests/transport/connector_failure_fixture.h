// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The fixture of the connector's failure tests, shared by the common ones and those of each platform.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/watchdog.h"
#include "transport/remote_exception.h"
#include "transport/shared_memory_connector.h"
#include "transport/shm_test_objects.h"

namespace vorn::test {

class ConnectorFailureTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_THAT(leftoverObjects(base_), ::testing::IsEmpty()); }

  // The exception that constructing a connector raised, if any.
  static std::optional<Remote::RemoteException> constructionError(
      const std::string& base,
      Remote::SharedMemoryConnector::Role role = Remote::SharedMemoryConnector::Role::Remote,
      uint32_t size = 112) {
    try {
      Remote::SharedMemoryConnector connector(base, "main", role, size);
    } catch (const Remote::RemoteException& error) {
      return error;
    }
    return std::nullopt;
  }

  Watchdog watchdog_{std::chrono::seconds(30)};
  std::string base_ = testBaseName();
};

}  // namespace vorn::test
