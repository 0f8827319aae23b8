// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn/host/session_error.h"

namespace vorn {

// Sets the kind and message only; exit code, signal, limit and the start-failure mark are filled
// in by the factories below.
SessionError::SessionError(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

// Either detail may be empty, for instance when the process never ran.
SessionError SessionError::crashed(const std::string& message, std::optional<int> exitCode,
                                   std::optional<int> signal) {
  SessionError error(Kind::Crashed, message);
  error.exitCode_ = exitCode;
  error.signal_ = signal;
  return error;
}

SessionError SessionError::notStarted(const std::string& message, std::optional<int> exitCode,
                                      std::optional<int> signal) {
  // Built on crashed(), so the kind stays Crashed and code that handles crashes also handles this;
  // startFailed() tells the two apart.
  SessionError error = crashed(message, exitCode, signal);
  error.startFailed_ = true;
  return error;
}

SessionError SessionError::resourceLimit(const std::string& message, Limit limit, std::optional<int> exitCode,
                                         std::optional<int> signal) {
  // Carries the same exit details as a crash but under its own kind, so a check for Crashed does
  // not match it.
  SessionError error(Kind::ResourceLimit, message);
  error.exitCode_ = exitCode;
  error.signal_ = signal;
  error.limit_ = limit;
  return error;
}

const char* kindName(SessionError::Kind kind) {
  switch (kind) {
    case SessionError::Kind::Crashed:
      return "Crashed";
    case SessionError::Kind::DeadlinePassed:
      return "DeadlinePassed";
    case SessionError::Kind::Protocol:
      return "Protocol";
    case SessionError::Kind::Transport:
      return "Transport";
    case SessionError::Kind::Cancelled:
      return "Cancelled";
    case SessionError::Kind::ResourceLimit:
      return "ResourceLimit";
    case SessionError::Kind::Unavailable:
      return "Unavailable";
  }
  // Reached only by a value outside the cases above; a new kind needs its own case.
  return "unknown";
}

}  // namespace vorn
