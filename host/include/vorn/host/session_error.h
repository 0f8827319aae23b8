// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::SessionError: the one exception of the host SDK. It is raised when a session can no longer
// talk to its remote process, and its kind tells a crash from a passed deadline, a protocol
// violation, a transport failure or a cancellation; the text names what happened (which call, which
// channel, what was awaited). Results and statuses of the module are values, never this exception.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vorn {

class SessionError : public std::runtime_error {
 public:
  enum class Kind {
    Crashed,         // the remote process ended; exitCode() or signal() says how
    DeadlinePassed,  // the remote did not answer in time
    Protocol,        // the remote sent something that does not fit the protocol
    Transport,       // an operating-system failure of the shared objects
    Cancelled,       // the host gave up the call
    ResourceLimit,   // a resource limit of the session ended the remote; limit() says which
    Unavailable,     // a limit or sandbox the session asked for cannot be applied here
  };
  // The resource limits that end the remote when it passes them.
  enum class Limit { Memory, CpuTime };

  SessionError(Kind kind, const std::string& message);

  // A Crashed error for a remote that exited with `exitCode` or was ended by `signal` (one of them).
  static SessionError crashed(const std::string& message, std::optional<int> exitCode,
                              std::optional<int> signal);
  // A Crashed error for a remote program that could not start: it could not be executed, or it
  // ended before it took the first request (a program that is not VornRemote, or one that failed
  // while starting). No module ran in it.
  static SessionError notStarted(const std::string& message, std::optional<int> exitCode,
                                 std::optional<int> signal);

  Kind kind() const noexcept { return kind_; }
  // A ResourceLimit error: `limit` ended the remote, which exited or was ended as the other two say.
  static SessionError resourceLimit(const std::string& message, Limit limit, std::optional<int> exitCode,
                                    std::optional<int> signal);

  // Set for Crashed and ResourceLimit: the remote's exit code when it exited, the signal when one
  // ended it.
  std::optional<int> exitCode() const noexcept { return exitCode_; }
  std::optional<int> signal() const noexcept { return signal_; }
  // True for an error made by notStarted(): the remote program never served the session.
  bool startFailed() const noexcept { return startFailed_; }
  // Set only for ResourceLimit.
  std::optional<Limit> limit() const noexcept { return limit_; }

 private:
  Kind kind_;
  std::optional<int> exitCode_;
  std::optional<int> signal_;
  bool startFailed_ = false;
  std::optional<Limit> limit_;
};

// "Crashed", "DeadlinePassed", ...: the kind's name, for messages and test output.
const char* kindName(SessionError::Kind kind);

}  // namespace vorn
