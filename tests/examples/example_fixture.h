// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::test::ExampleTest: runs one example module in the real VornRemote through a
// vorn::HostSession, with an ExampleHost answering the module. Every test ends by destroying the
// component and terminating the remote, expecting exit code 0, so that a leak (asan build) or a
// race (tsan build) in the module fails the test that caused it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "csv_table.h"
#include "example_host.h"
#include "support/watchdog.h"
#include "vorn/host/host_session.h"

namespace vorn::test {

using Rows = std::vector<std::vector<vorn::Value>>;

class ExampleTest : public ::testing::Test {
 protected:
  static constexpr int32_t kHostHandle = 1;
  static constexpr int32_t kContextHandle = 2;
  static constexpr int32_t kIteratorHandle = 3;
  static constexpr int32_t kProgressHandle = 4;
  static constexpr int32_t kChannelHandle = 5;

  // Ends the session (if any): destroys the component and terminates the remote.
  void TearDown() override;

  // Starts the remote, loads the module at `path`, initialises it and creates its component.
  void start(const std::string& path);
  vorn::HostSession& session() { return *session_; }

  // The input from a CSV file of examples/data.
  void useSampleInput(const std::string& file);
  uint32_t configure() { return session_->configure().result; }
  std::string errorDetail() { return session_->getErrorDetail(4096).bytes; }
  // vorn_component_getDataModel(0) with room enough.
  std::string outputModel();
  // beginExecution, then bulkFetch with `count` values per block until a block brings no row.
  // Each block must answer 0 and whole rows of `width` values.
  Rows runToEnd(uint32_t width, uint32_t count = 2000);
  // bulkFetch blocks until one brings no row; the execution must have begun.
  Rows fetchAll(uint32_t width, uint32_t count = 2000);

  static CsvTable sample(const std::string& file);
  static CsvTable expected(const std::string& file);

  // The host side of the session; resetHost() gives a fresh one while no session runs.
  ExampleHost& host() { return *host_; }
  void resetHost();

 private:
  Watchdog watchdog_{std::chrono::seconds(60)};
  std::unique_ptr<ExampleHost> host_ = std::make_unique<ExampleHost>();
  std::unique_ptr<vorn::HostSession> session_;
};

}  // namespace vorn::test
