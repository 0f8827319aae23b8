// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "containment_fixture.h"

#include <fstream>
#include <utility>

namespace vorn::test {

// Brings up a remote for each containment test and reads back what happened in it. startLoaded
// takes the session to the point where ask can send a command, and limitLine shows the limits the
// kernel holds for a process. Whether a sanitizer is present is settled at compile time.
bool sanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

std::unique_ptr<HostSession> ContainmentTest::startLoaded(SessionOptions options) {
  options.remotePath = VORN_REMOTE_PATH;
  std::unique_ptr<HostSession> session = HostSession::start(services_, options);
  // ASSERT cannot be used in a function that returns a value, so a failed step is recorded and the
  // next still runs.
  EXPECT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
  EXPECT_EQ(session->initialise(1).result, 0u);
  EXPECT_EQ(session->createComponent(2, "").result, 0u);
  return session;
}

SandboxOptions ContainmentTest::moduleSandbox() {
  SandboxOptions sandbox;
  sandbox.module = VORN_TEST_MODULE_PATH;
  sandbox.strict = true;
  return sandbox;
}

std::string ContainmentTest::ask(HostSession& session, const std::string& command) {
  session.request(command);
  return session.getRequestReply(4096).bytes;
}

std::string ContainmentTest::limitLine(int pid, const std::string& name) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    // Matches only at the start of the line; an unreadable file ends in the empty string below.
    if (line.rfind(name, 0) == 0) return line;
  }
  return std::string();
}

}  // namespace vorn::test
