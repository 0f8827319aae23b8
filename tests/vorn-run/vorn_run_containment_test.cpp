// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-run's limit and sandbox options: a CPU limit that ends a spinning module is reported with
// its own exit code and names the limit and the call; a bad figure is a usage error. (An example
// module unchanged under the strictest settings, the sandbox included: vorn_run_posix_test.cpp.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_platform.h"
#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using vorn::test::kData;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

TEST_F(VornRunTest, ACpuLimitEndsASpinningModuleWithItsOwnExitCode) {
  if (!vorn::test::resourceLimitsEnforced())
    GTEST_SKIP() << "this system does not hold a process to its job's CPU time limit (wine 8)";
  const ToolResult result = runModule("on beginExecution spin", {"--cpu-limit", "1s", "--quiet"});
  EXPECT_EQ(result.exitCode, 9) << result.err;
  EXPECT_THAT(lastLine(result.err), HasSubstr("CPU time limit of 1 s"));
  EXPECT_THAT(lastLine(result.err), HasSubstr("\"vorn_component_beginExecution\""));
}

TEST_F(VornRunTest, ALimitThatCannotBeReadIsAUsageError) {
  const std::vector<std::vector<std::string>> cases = {{"--memory-limit", "12X"},
                                                       {"--memory-limit", "0"},
                                                       {"--cpu-limit", "-1"},
                                                       {"--cpu-limit", "3d"},
                                                       {"--max-files", "many"},
                                                       {"--max-threads", "99999999999"},
                                                       {"--allow-read", kData + "/does-not-exist"}};
  for (const std::vector<std::string>& option : cases) {
    SCOPED_TRACE(option[0] + " " + option[1]);
    const ToolResult result = runModule("", option);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr(option[0]));
  }
}

}  // namespace
