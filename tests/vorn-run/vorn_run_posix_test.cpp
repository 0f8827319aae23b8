// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-run where it meets a POSIX mechanism: a write that fails on a full device or past
// the file size limit (RLIMIT_FSIZE), and the Linux sandbox, applied to an example module and again
// by vorn-replay. Their Windows counterparts are in vorn_run_win32_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "containment/kernel_support.h"
#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorn::test::kData;
using vorn::test::kModule;
using vorn::test::MatchesPattern;
using vorn::test::ToolLaunch;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

const std::string kPeople = kData + "/people.csv";

ToolResult tool(const char* program, const std::vector<std::string>& args) {
  ToolLaunch launch;
  launch.program = program;
  launch.textOutput = true;
  return ToolProcess::run(args, "", launch);
}

ToolResult replay(const std::vector<std::string>& args) { return tool(VORN_REPLAY_PATH, args); }

TEST_F(VornRunTest, AWriteFailureNamesItsCauseAtAnyPointOfTheOutput) {
  struct WriteCase {
    const char* what;
    std::vector<std::string> args;
    long long fileSizeLimit;  // -1: none
    std::string line;
  };
  const std::string big = scratch("big.csv");
  // The limit lies above the main segment (the shared objects count against it too).
  constexpr long long kLimit = 3 << 20;
  const WriteCase cases[] = {
      {"the records, from the first write",
       {"--component", "rows 10 cols 2", "--output", "/dev/full"},
       -1,
       "cannot write output file \"/dev/full\": No space left on device"},
      {"the module information",
       {"--info", "--output", "/dev/full"},
       -1,
       "cannot write output file \"/dev/full\": No space left on device"},
      {"a reply",
       {"--request", "cancelled", "--output", "/dev/full"},
       -1,
       "cannot write output file \"/dev/full\": No space left on device"},
      {"the records, megabytes in",
       {"--component", "rows 400000 cols 2", "--output", big},
       kLimit,
       "cannot write output file \"" + big + "\": File too large"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--input", kPeople, "--quiet", kModule};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolLaunch launch;
    if (c.fileSizeLimit >= 0) launch.limits = {{RLIMIT_FSIZE, c.fileSizeLimit}};
    const ToolResult result = ToolProcess::run(args, "", launch);
    EXPECT_EQ(result.exitCode, 8);
    EXPECT_EQ(result.err, "vorn-run: " + c.line + "\n");
  }
  struct stat status {};
  ASSERT_EQ(::stat(big.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, kLimit);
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

TEST_F(VornRunTest, TheRecordedLimitsAndSandboxApplyToTheReplay) {
  // The sandbox denies the module this file, the limit its 65th descriptor: both show in its replies.
  const std::string secret = write("secret.txt", "not for the module");
  const std::string recording = scratch("contained.pcap");
  const ToolResult run = runModule("rows 1 cols 1\n" + vorn::test::outputModel(1),
                                   {"--record", recording, "--quiet", "--sandbox", "--max-files", "64",
                                    "--request", "read-file " + secret, "--request", "open-files"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_THAT(run.out, HasSubstr("reply: read-file errno=EACCES\n"));
  ASSERT_THAT(run.out, MatchesPattern("(.|\n)*reply: open-files opened=[0-9]+ errno=EMFILE\n(.|\n)*"));

  const ToolResult listed = tool(VORN_TRACE_PATH, {recording});
  EXPECT_THAT(listed.out, HasSubstr("# limits.openFiles 64\n"));
  EXPECT_THAT(listed.out, HasSubstr("# sandbox.module " + vorn::test::kModule + "\n"));
  const ToolResult replayed = replay({recording});
  EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
  EXPECT_THAT(replayed.out, MatchesPattern("replayed [0-9]+ calls, identical\n"));
}

}  // namespace
