// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-run where it meets a POSIX mechanism: a write that fails on a full device or past
// the file size limit (RLIMIT_FSIZE), an input file changed while it is read (the remote started
// through a script that waits on a FIFO), and the Linux sandbox, applied to an example module and
// again by vorn-replay. Their Windows counterparts are in vorn_run_win32_test.cpp.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The remote is started through a script that waits for the test, after vorn-run has opened the
// input and read its header and before the module reads a record.
TEST_F(VornRunTest, AnInputFileThatChangesWhileItIsReadIsAnError) {
  std::string rows = "id,text\n";
  for (int i = 0; i < 1000; ++i) rows += std::to_string(i) + ",row " + std::to_string(i) + "\n";
  struct ChangeCase {
    const char* what;
    std::string now;  // the file's contents once vorn-run has opened it
  };
  const ChangeCase cases[] = {
      {"it shrinks", rows.substr(0, rows.size() / 2)},
      {"it grows", rows + rows.substr(8)},
      {"it is rewritten in place", upper(rows)},
  };
  const std::string gate = scratch("gate");
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  const std::string remote = write("remote.sh", "#!/bin/sh\necho remote waiting >&2\nread go < '" + gate +
                                                    "'\nexec '" VORN_REMOTE_PATH "' \"$@\"\n");
  ASSERT_EQ(::chmod(remote.c_str(), 0700), 0);
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("input.csv", rows);
    // An old time stamp, so that the change shows even within the clock's granularity.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    ToolProcess process({"--input", path, "--remote", remote, "--component", "on beginExecution ReadAll 2",
                         "--quiet", kModule});
    ASSERT_TRUE(process.waitForError("remote waiting\n"));
    {
      // In place: vorn-run reads on from the same file, as it would while another program writes it.
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, c.now.data(), c.now.size()), static_cast<ssize_t>(c.now.size()));
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.now.size())), 0);
      ::close(fd);
    }
    const int go = ::open(gate.c_str(), O_WRONLY);
    ASSERT_GE(go, 0);
    ASSERT_EQ(::write(go, "\n", 1), 1);
    ::close(go);
    const ToolResult result = process.finish();
    EXPECT_EQ(result.exitCode, 8);
    EXPECT_THAT(lastLine(result.err),
                StartsWith("vorn-run: input file \"" + path + "\" changed while it was read"));
  }
  // Unchanged, the same way through the script runs to the end.
  const std::string path = write("input.csv", rows);
  ToolProcess process({"--input", path, "--remote", remote, "--request", "ReadAll 2", "--quiet", kModule});
  ASSERT_TRUE(process.waitForError("remote waiting\n"));
  const int go = ::open(gate.c_str(), O_WRONLY);
  ASSERT_GE(go, 0);
  ASSERT_EQ(::write(go, "\n", 1), 1);
  ::close(go);
  const ToolResult result = process.finish();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("rows=1000 status=0"));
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
