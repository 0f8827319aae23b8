// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The fault tests' fixture: host sessions on the real VornRemote with the scriptable test module,
// the expected end of a faulty call, and the checks that a session leaves nothing behind (none of
// its nine shared objects, no remote process, not even a zombie) and that the next one works.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/test_platform.h"
#include "support/watchdog.h"
#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"
#include "vorn/host/session_error.h"

namespace vorn::test {

// How a misbehaving module's call must end: the kind, and for Crashed the exit code or signal.
struct ExpectedEnd {
  SessionError::Kind kind;
  std::optional<int> exitCode;
  std::optional<int> signal;
};

// A Crashed end as the platform names it (test_platform.h's nullWriteEnd(), abortEnd()).
inline ExpectedEnd crashed(const ProcessEnd& end) {
  return {SessionError::Kind::Crashed, end.exitCode, end.signal};
}

// Checks `error` against `expected` and that its text names `call`. A sanitizer build may end a
// process that crashed by the sanitizer's own exit, so there a crash's exit code stands for its signal.
void expectEnd(const SessionError& error, const ExpectedEnd& expected, const std::string& call);

// The platform's part (fault_fixture_posix.cpp, fault_fixture_win32.cpp):
// Whether anything of process `pid`, a child of this one, is left: POSIX, a child not yet reaped
// (running or a zombie); Windows, where an ended process leaves nothing to reap, one that runs.
bool processLeftBehind(unsigned long pid);
// Removes the nine named objects of `baseName` that exist, for a host that could not do it itself.
// Nothing to do on Windows, where an object and its name go with its last handle.
void removeObjects(const std::string& baseName);

class FaultFixture : public ::testing::Test {
 protected:
  // The deadline of a call (and of a cancellation) in the tests of a hanging module.
  static constexpr std::chrono::milliseconds kShortDeadline{300};

  // A session on the built VornRemote, answering from `services` (the fixture's own when null,
  // else not owned: it must outlive the session); `options.remotePath` is set here.
  std::unique_ptr<HostSession> startSession(SessionOptions options = {}, HostServices* services = nullptr);
  // A session with the test module loaded, initialised and a component created from `script`.
  std::unique_ptr<HostSession> startLoaded(const std::string& script = "", SessionOptions options = {},
                                           HostServices* services = nullptr);
  // Runs `command` as a request and returns the module's reply.
  static std::string ask(HostSession& session, const std::string& command);

  // Destroys `session` and checks that its nine objects and its remote process are gone.
  void endAndExpectNothingLeft(std::unique_ptr<HostSession> session);
  // A new session starts at once, loads the module, answers and terminates with code 0.
  void expectFreshSessionWorks();

  Watchdog watchdog_{std::chrono::seconds(60)};
  HostServices services_;
};

}  // namespace vorn::test
