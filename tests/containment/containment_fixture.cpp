// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "containment_fixture.h"

#include <regex>
#include <utility>

namespace vorn::test {

// The answer is fixed when this file is compiled, from macros the compiler defines under
// -fsanitize=address or -fsanitize=thread.
bool sanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

SessionOptions withLimits(const ResourceLimits& limits) {
  SessionOptions options;
  options.limits = limits;
  return options;
}

// The first match counts: "opened=57 errno=EMFILE" with key "opened" gives 57. The key goes into
// the pattern unescaped, and since no sign is matched, -1 can only mean absent.
long long field(const std::string& reply, const std::string& key) {
  const std::regex pattern(key + "=(\\d+)");
  std::smatch match;
  if (!std::regex_search(reply, match, pattern)) return -1;
  return std::stoll(match[1]);
}

// Any remotePath the caller set is replaced. A SessionError from the start reaches the test, which
// may skip on it.
std::unique_ptr<HostSession> ContainmentTest::startLoaded(SessionOptions options) {
  options.remotePath = VORN_REMOTE_PATH;
  std::unique_ptr<HostSession> session = HostSession::start(services_, options);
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

}  // namespace vorn::test
