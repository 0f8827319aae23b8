// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-run --record and vorn-trace on its recordings: a crash's recording shows the call it
// happened in, decoded, as the last one the host sent; the filter and the JSON form; a file that is
// not a recording.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "vorn_run_fixture.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using vorn::test::ToolLaunch;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

ToolResult trace(const std::vector<std::string>& args) {
  ToolLaunch launch;
  launch.program = VORN_TRACE_PATH;
  launch.textOutput = true;
  return ToolProcess::run(args, "", launch);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(VornRunTest, ACrashsRecordingEndsWithTheCallItHappenedInDecoded) {
  const std::string recording = scratch("crash.pcap");
  const ToolResult run =
      runModule("rows 5 cols 2\nfault bulkFetch crash", {"--record", recording, "--quiet"});
  ASSERT_EQ(run.exitCode, 4) << run.err;

  const ToolResult listed = trace({recording});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const std::vector<std::string> all = lines(listed.out);
  ASSERT_FALSE(all.empty());
  // The session and the module head the listing; the calls that led to the crash follow in order.
  EXPECT_THAT(listed.out, HasSubstr("# program vorn-host "));
  // The module's path as the host resolved it (on Windows with its drive and backslashes), escaped
  // as the session record writes its values.
  std::string module;
  for (const char c : std::filesystem::canonical(vorn::test::kModule).string())
    module += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_THAT(listed.out, HasSubstr("# path " + module + "\n"));
  EXPECT_THAT(listed.out, HasSubstr("# sha256 "));
  const size_t configure = listed.out.find("vorn_component_configure(0) status 0");
  const size_t begin = listed.out.find("vorn_component_beginExecution(0)");
  ASSERT_NE(configure, std::string::npos);
  ASSERT_NE(begin, std::string::npos);
  EXPECT_LT(configure, begin);
  // The call that crashed is the last message: a request that no reply answers.
  EXPECT_THAT(all.back(), HasSubstr("main  "));
  EXPECT_THAT(all.back(), HasSubstr("vorn_component_bulkFetch(0) uint "));

  const ToolResult json = trace({"--json", "--call", "vorn_component_bulkFetch", recording});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::vector<std::string> objects = lines(json.out);
  ASSERT_EQ(objects.size(), 3u) << json.out;  // the session, the module, the one call
  EXPECT_THAT(objects[0], HasSubstr("\"record\":\"session\""));
  EXPECT_THAT(objects[2],
              HasSubstr("\"type\":\"request\",\"name\":\"vorn_component_bulkFetch\",\"handler\":0"));
  EXPECT_THAT(objects[2], HasSubstr("\"known\":true,\"malformed\":false"));
}

TEST_F(VornRunTest, TheTraceFilterKeepsACallWithTheServicesNestedInsideIt) {
  const std::string recording = scratch("run.pcap");
  const ToolResult run =
      runModule("rows 3 cols 2\non configure GetParameters 4096\n" + vorn::test::outputModel(2),
                {"--record", recording, "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const ToolResult listed = trace({"--call", "vorn_component_configure", recording});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("vorn_component_configure(0) status 0"));
  EXPECT_THAT(listed.out, HasSubstr("vorn_component_configure -> 0: status "));
  EXPECT_THAT(listed.out, HasSubstr("    GetParameters(2) buffer capacity 4096, status "));
  EXPECT_THAT(listed.out, Not(HasSubstr("vorn_initialise")));
  EXPECT_THAT(listed.out, Not(HasSubstr("TERMINATE")));
  for (const std::string& line : lines(listed.out)) {
    if (line.rfind("#", 0) == 0) continue;
    // Services come indented one level deeper than the call.
    EXPECT_TRUE(line.find("  vorn_component_configure") != std::string::npos ||
                line.find("    Get") != std::string::npos)
        << line;
  }
}

TEST_F(VornRunTest, TheTraceListsAReportUnderTheCallItCameDuring) {
  const std::string recording = scratch("report.pcap");
  const ToolResult run =
      runModule("rows 3 cols 2\non beginExecution Report halfway\n" + vorn::test::outputModel(2),
                {"--record", recording, "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // One level below the call, on its own channel; the filter on the call keeps it with its answer.
  const ToolResult listed = trace({"--call", "vorn_component_beginExecution", recording});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const std::vector<std::string> all = lines(listed.out);
  std::vector<std::string> messages;
  for (const std::string& line : all) {
    if (line.rfind("#", 0) != 0) messages.push_back(line.substr(line.find(" ms  ") + 5));
  }
  ASSERT_EQ(messages.size(), 4u) << listed.out;
  EXPECT_THAT(messages[0], testing::StartsWith("main              vorn_component_beginExecution(0) "));
  EXPECT_THAT(messages[1], testing::StartsWith("async_fromremote    Report(4) text \"halfway\", status 0"));
  EXPECT_THAT(messages[2], testing::StartsWith("async_fromremote    Report -> 0: "));
  EXPECT_THAT(messages[3], testing::StartsWith("main              vorn_component_beginExecution -> 0: "));
  // Outside the filter the Report is no call of the host of its own.
  EXPECT_THAT(trace({"--call", "vorn_component_configure", recording}).out, Not(HasSubstr("halfway")));
}

TEST_F(VornRunTest, TraceRefusesAFileThatIsNoRecordingNamingIt) {
  const std::string notARecording = write("plain.txt", "id,name\n1,Ann\n");
  const ToolResult listed = trace({notARecording});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_THAT(listed.err, HasSubstr("plain.txt"));
  EXPECT_EQ(listed.out, "");
  const ToolResult none = trace({scratch("missing.pcap")});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_THAT(none.err, HasSubstr("missing.pcap"));
}

}  // namespace
