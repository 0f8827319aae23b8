// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A crash of the module must end the remote at once on Windows too, where the system would
// otherwise hold a crashed process for its error report's dialog, or stop a load for a dialog of
// its own, until someone answered: the host would see the crash only at its call's deadline, and
// without one, never. The remote runs with those dialogs off, from its start and through a
// module's load.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fault_fixture.h"

namespace {

using vorn::test::FaultFixture;

class CrashEndTest : public FaultFixture {};

TEST_F(CrashEndTest, TheRemoteRunsWithoutTheSystemsCrashDialogsAndSoDoesTheModulesLoad) {
  std::unique_ptr<vorn::HostSession> session = startLoaded();
  const std::string reply = ask(*session, "error-mode");
  unsigned atLoad = 0, now = 0;
  ASSERT_EQ(std::sscanf(reply.c_str(), "error-mode load=0x%x now=0x%x", &atLoad, &now), 2) << reply;
  for (const unsigned mode : {atLoad, now}) {
    SCOPED_TRACE(mode);
    EXPECT_TRUE(mode & SEM_NOGPFAULTERRORBOX) << "an unhandled exception would wait for the error report";
    EXPECT_TRUE(mode & SEM_FAILCRITICALERRORS) << "a critical error would wait for a dialog";
    EXPECT_TRUE(mode & SEM_NOOPENFILEERRORBOX);
  }
  EXPECT_EQ(session->terminate(), 0);
}

}  // namespace
