// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-run's limit and sandbox options: a CPU limit that ends a spinning module is reported with
// its own exit code and names the limit and the call; a bad figure is a usage error; an example
// module runs unchanged under the strictest settings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containment/kernel_support.h"
#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using vorn::test::kData;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

TEST_F(VornRunTest, ACpuLimitEndsASpinningModuleWithItsOwnExitCode) {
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

#ifdef VORN_EXAMPLE_UPPER_COLUMNS_PATH
TEST_F(VornRunTest, AnExampleRunsUnchangedUnderTheStrictestSettings) {
  if (Remote::KernelSupport::landlockAbi() < Remote::KernelSupport::kLandlockFilesystem ||
      !Remote::KernelSupport::seccompFilters())
    GTEST_SKIP() << "this kernel cannot apply the whole sandbox";
  const std::vector<std::string> plain = {"--param", "columns=name,city",
                                          "--input", kData + "/people.csv",
                                          "--quiet", VORN_EXAMPLE_UPPER_COLUMNS_PATH};
  std::vector<std::string> strictest = plain;
  const std::vector<std::string> limits = {"--sandbox-strict", "--cpu-limit", "60s", "--max-files", "64"};
  strictest.insert(strictest.end(), limits.begin(), limits.end());
  // The thread limit needs a pids cgroup where the run is root; without one the run refuses to
  // start with that reason, and the other settings are still tried.
  std::vector<std::string> threads = plain;
  threads.insert(threads.end(), {"--max-threads", "8"});
  const ToolResult threadProbe = ToolProcess::run(threads);
  if (threadProbe.exitCode == 0) {
    strictest.insert(strictest.end(), {"--max-threads", "8"});
  } else {
    EXPECT_THAT(threadProbe.err, HasSubstr("the thread limit cannot be applied")) << threadProbe.err;
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime needs more than any memory limit leaves.
  strictest.insert(strictest.end(), {"--memory-limit", "256M"});
#endif
  const ToolResult expected = ToolProcess::run(plain);
  const ToolResult confined = ToolProcess::run(strictest);
  EXPECT_EQ(expected.exitCode, 0) << expected.err;
  EXPECT_EQ(confined.exitCode, 0) << confined.err;
  EXPECT_EQ(confined.out, expected.out);
  EXPECT_EQ(confined.err, "");
}
#endif

}  // namespace
