// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The Windows limits end to end, through the remote's job object: what Windows cannot apply (an
// open-file limit, the sandbox) refuses the session before any remote runs; the thread limit is the
// job's limit of active processes, which bounds the processes a module starts and not its threads.
// Wine 8 accepts the job's limits without enforcing them: the case that needs the limit to bind
// skips there (docs/windows.md).

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "containment_fixture.h"
#include "support/process_stats.h"
#include "support/test_platform.h"
#include "vorn/host/session_error.h"

namespace {

using ::testing::HasSubstr;
using vorn::HostSession;
using vorn::ResourceLimits;
using vorn::SessionError;
using vorn::SessionOptions;
using vorn::test::ContainmentTest;
using vorn::test::field;
using vorn::test::withLimits;

TEST_F(ContainmentTest, WhatWindowsCannotApplyRefusesTheSessionBeforeARemoteStarts) {
  ResourceLimits files;
  files.openFiles = 64;
  SessionOptions sandboxed;
  sandboxed.sandbox = moduleSandbox();
  struct Case {
    const char* name;
    SessionOptions options;
    const char* message;
  };
  const Case cases[] = {
      {"open files", withLimits(files), "the open-file limit cannot be applied on Windows"},
      {"sandbox", sandboxed, "the sandbox is Linux-only"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.options.remotePath = VORN_REMOTE_PATH;
    try {
      HostSession::start(services_, c.options);
      ADD_FAILURE() << "the session started";
    } catch (const SessionError& e) {
      EXPECT_EQ(e.kind(), SessionError::Kind::Unavailable) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(vorn::test::childProcesses(), std::vector<pid_t>{}) << "a remote was started";
  }
}

TEST_F(ContainmentTest, TheThreadLimitLeavesTheModulesThreadsUnbounded) {
  // The job counts processes: six of them beside the remote, and as many threads as the module likes.
  ResourceLimits limits;
  limits.threads = 6;
  std::unique_ptr<HostSession> session = startLoaded(withLimits(limits));
  const std::string reply = ask(*session, "threads-many 100");
  EXPECT_EQ(reply, "threads-many started=100 errno=none");
  EXPECT_EQ(ask(*session, "echo"), "echo length=4");
  EXPECT_EQ(session->terminate(), 0);
}

TEST_F(ContainmentTest, TheModuleStartsNoMoreProcessesThanTheThreadLimit) {
  if (!vorn::test::resourceLimitsEnforced())
    GTEST_SKIP() << "this system accepts the job's process limit without enforcing it (wine 8)";
  ResourceLimits limits;
  limits.threads = 6;
  std::unique_ptr<HostSession> session = startLoaded(withLimits(limits));
  // Twice the same: what the module started is gone again, so it may start as many once more.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string reply = ask(*session, "fork-many 200");
    EXPECT_THAT(reply, ::testing::Not(HasSubstr("error=none")));
    EXPECT_GT(field(reply, "started"), 0) << reply;
    EXPECT_LE(field(reply, "started"), 6) << reply;
  }
  EXPECT_EQ(session->terminate(), 0);
}

}  // namespace
