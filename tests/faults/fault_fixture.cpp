// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "fault_fixture.h"

#include <gmock/gmock.h>

#include <utility>

#include "transport/shm_test_objects.h"

namespace vorn::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer by macro, Clang by __has_feature. That one is tested in a nested #if,
// because a preprocessor without it could not parse the call.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

void expectEnd(const SessionError& error, const ExpectedEnd& expected, const std::string& call) {
  EXPECT_STREQ(kindName(error.kind()), kindName(expected.kind)) << error.what();
  EXPECT_THAT(error.what(), ::testing::HasSubstr("\"" + call + "\""));
  // For any other kind, such as DeadlinePassed, the kind and the call's name are the whole check.
  if (expected.kind != SessionError::Kind::Crashed) return;
  if (expected.exitCode) {
    // The -1 turns a missing code into an ordinary mismatch with the error's text. For the
    // matrix's "exit 3" the code must be 3 and no signal may be set.
    EXPECT_EQ(error.exitCode().value_or(-1), *expected.exitCode) << error.what();
    EXPECT_FALSE(error.signal()) << error.what();
  }
  if (expected.signal) {
    if (kSanitized && error.exitCode()) return;  // the sanitizer's own exit
    EXPECT_EQ(error.signal().value_or(-1), *expected.signal) << error.what();
    EXPECT_FALSE(error.exitCode()) << error.what();
  }
}

std::unique_ptr<HostSession> FaultFixture::startSession(SessionOptions options, HostServices* services) {
  options.remotePath = VORN_REMOTE_PATH;
  return HostSession::start(services != nullptr ? *services : services_, options);
}

std::unique_ptr<HostSession> FaultFixture::startLoaded(const std::string& script, SessionOptions options,
                                                       HostServices* services) {
  std::unique_ptr<HostSession> session = startSession(std::move(options), services);
  // EXPECT, since an ASSERT's bare return does not compile in a function that returns a value. So
  // after a failed result the next steps still run and the session is returned.
  EXPECT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
  EXPECT_EQ(session->initialise(1).result, 0u);
  EXPECT_EQ(session->createComponent(2, script).result, 0u);
  return session;
}

std::string FaultFixture::ask(HostSession& session, const std::string& command) {
  session.request(command);
  return session.getRequestReply(64 * 1024).bytes;
}

void FaultFixture::endAndExpectNothingLeft(std::unique_ptr<HostSession> session) {
  // Both are read first, as reset() destroys the session that gives them.
  const std::string base = session->baseName();
  const int pid = session->remotePid();
  session.reset();
  EXPECT_THAT(leftoverObjects(base), ::testing::IsEmpty());
  EXPECT_FALSE(processLeftBehind(static_cast<unsigned long>(pid)))
      << "the remote " << pid << " still runs or is a zombie";
}

void FaultFixture::expectFreshSessionWorks() {
  // Default options and the fixture's own services_, so a faulty session's short deadlines do not
  // carry over.
  std::unique_ptr<HostSession> session = startSession();
  EXPECT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
  // Asked without initialise or a component, so the load alone must be enough for an answer.
  EXPECT_THAT(session->getModuleInformation(4096).bytes, ::testing::HasSubstr("vorn_test_module"));
  EXPECT_EQ(session->terminate(), 0);
  endAndExpectNothingLeft(std::move(session));
}

}  // namespace vorn::test
