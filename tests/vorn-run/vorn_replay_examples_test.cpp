// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-replay on sessions of the example modules that honour a cancellation: a host cancels while
// the module waits for its input, the session is recorded, and the replay sends the cancellation at
// the same point, so that the module stops at the same row and the replay is identical; vorn-trace
// lists the cancellation under the service it came during.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"
#include "vorn/host/record_source.h"
#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using vorn::test::MatchesPattern;
using vorn::test::ToolLaunch;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

constexpr int32_t kIteratorHandle = 3;
constexpr int32_t kProgressHandle = 4;

// The host side of the session: the parameters and the input the test names, one row per BulkFetch
// answer, and a cancellation sent from inside the BulkFetch whose number is `cancelAtFetch`, while
// the module waits for its answer.
class CancellingHost : public vorn::HostServices {
 public:
  CancellingHost(std::string parameters, std::vector<std::vector<vorn::Value>> rows)
      : parameters_(std::move(parameters)), source_(4, std::move(rows)) {
    setRecordSource(&source_);
  }

  vorn::ServiceAnswer text(vorn::TextService which, int32_t handle, int32_t status) override {
    if (which == vorn::TextService::Parameters) return {0, parameters_, status};
    if (which == vorn::TextService::DataModel) {
      return {0,
              "<DataModel><Column name=\"id\" type=\"text\"/><Column name=\"name\" type=\"text\"/>"
              "<Column name=\"region\" type=\"text\"/><Column name=\"amount\" type=\"text\"/></DataModel>",
              status};
    }
    return vorn::HostServices::text(which, handle, status);
  }
  vorn::StatusAnswer report(int32_t, const std::string&, int32_t status) override { return {0, status}; }
  vorn::FetchAnswer bulkFetch(const vorn::FetchRequest& request) override {
    if (++fetches_ == cancelAtFetch && session != nullptr) cancelled = session->cancelExecution();
    vorn::FetchRequest oneRow = request;
    oneRow.capacity = std::min(request.capacity, source_.columns());
    return source_.fetch(oneRow);
  }

  vorn::HostSession* session = nullptr;
  uint32_t cancelAtFetch = 0;
  vorn::CallResult cancelled{99, 0};

 private:
  std::string parameters_;
  vorn::TableSource source_;
  uint32_t fetches_ = 0;
};

std::vector<std::vector<vorn::Value>> sales(int rows) {
  std::vector<std::vector<vorn::Value>> table;
  for (int i = 0; i < rows; ++i) {
    table.push_back({std::to_string(i), "name " + std::to_string(i), i % 2 == 0 ? "north" : "south",
                     std::to_string(10 * i)});
  }
  return table;
}

ToolResult tool(const char* program, const std::vector<std::string>& args) {
  ToolLaunch launch;
  launch.program = program;
  launch.textOutput = true;
  return ToolProcess::run(args, "", launch);
}

TEST_F(VornRunTest, AnExampleCancelledWhileItWaitsForItsInputReplaysIdentical) {
  struct Case {
    const char* module;
    std::string parameters;
  };
  const Case cases[] = {
      {VORN_EXAMPLE_UPPER_COLUMNS_PATH,
       "<Parameters><Parameter name=\"columns\">name</Parameter></Parameters>"},
      {VORN_EXAMPLE_AGGREGATE_PATH,
       "<Parameters><Parameter name=\"group\">region</Parameter><Parameter name=\"value\">amount</Parameter>"
       "</Parameters>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const std::string recording = scratch("cancelled.pcap");
    {
      CancellingHost host(c.parameters, sales(40));
      host.cancelAtFetch = 6;
      vorn::SessionOptions options;
      options.remotePath = VORN_REMOTE_PATH;
      options.record = recording;
      auto session = vorn::HostSession::start(host, options);
      host.session = session.get();
      ASSERT_EQ(session->defineTargetLibrary(c.module).result, 0u);
      ASSERT_EQ(session->initialise(1).result, 0u);
      ASSERT_EQ(session->createComponent(2, "").result, 0u);
      ASSERT_EQ(session->configure().result, 0u);
      ASSERT_EQ(session->beginExecution(kIteratorHandle, kProgressHandle).result, 0u);
      uint32_t rows = 0;
      for (;;) {
        const vorn::BulkFetchResult block = session->bulkFetch(2000);
        ASSERT_EQ(block.result, 0u);
        if (block.rows == 0) break;
        rows += block.rows;
      }
      // The cancellation stopped the module short of the 40 rows of its input.
      EXPECT_EQ(host.cancelled.result, 0u);
      EXPECT_LT(rows, 40u);
      EXPECT_EQ(session->endExecution().result, 0u);
      EXPECT_EQ(session->destroyComponent().result, 0u);
      EXPECT_EQ(session->terminate(), 0);
    }

    const ToolResult replayed = tool(VORN_REPLAY_PATH, {recording});
    EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
    EXPECT_THAT(replayed.out, MatchesPattern("replayed [0-9]+ calls, identical\n"));
    EXPECT_EQ(replayed.err, "");

    // Sent while the module waited for its sixth BulkFetch: listed inside that service.
    const ToolResult listed = tool(VORN_TRACE_PATH, {recording});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("async_toremote        vorn_component_cancelExecution(0) status 0\n"));
    EXPECT_THAT(listed.out, HasSubstr("async_toremote        vorn_component_cancelExecution -> 0: status 0"));
  }
}

}  // namespace
