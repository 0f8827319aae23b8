// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote_watch.h"

#include <utility>

#include "base/mutex.h"
#include "vorn/host/session_error.h"

namespace vorn {

// Decides at each check whether a wait may go on or must end with an error. The session's setters
// store the deadline and the call's name and context under mutex_, and the checks read them under
// the same lock from the waiting thread. check() looks at the child first and the deadline second,
// while checkSignalled() looks at the deadline alone. Both errors end in the text that situation()
// builds.
RemoteWatch::RemoteWatch(const ChildProcess* child, const PausableClock* clock,
                         std::chrono::milliseconds slice)
    : child_(child), clock_(clock), slice_(slice) {}

void RemoteWatch::setDeadline(std::chrono::steady_clock::time_point deadline) {
  Remote::MutexLock lock(mutex_);
  deadline_ = deadline;
}

void RemoteWatch::clearDeadline() {
  Remote::MutexLock lock(mutex_);
  deadline_.reset();
}

// The text is joined to the quoted call name as it is, so it must bring its own leading space or
// punctuation.
void RemoteWatch::setCallContext(std::string context) {
  Remote::MutexLock lock(mutex_);
  callContext_ = std::move(context);
}

// The name must not be null; an empty one leaves the call and its context out of errors.
void RemoteWatch::setCallName(const char* name) {
  Remote::MutexLock lock(mutex_);
  callName_.assign(name);  // into the string kept: no allocation from call to call
}

// A single lock keeps situation() from pairing the new name with the old context.
void RemoteWatch::setCall(const char* name, const std::string& context,
                          std::optional<std::chrono::steady_clock::time_point> deadline) {
  Remote::MutexLock lock(mutex_);
  callName_.assign(name);  // into the strings kept: no allocation from call to call
  callContext_.assign(context);
  deadline_ = deadline;
}

void RemoteWatch::check(const char* channel, const char* awaited) {
  // A dead remote is reported even after the deadline: it is the better explanation.
  if (child_ != nullptr) {
    if (std::optional<ChildExit> exit = child_->poll()) {
      // The explainer goes first, since a limit says more than a crash; its empty answer falls
      // through to Crashed.
      if (explainer_ != nullptr) {
        if (std::optional<SessionError> error =
                explainer_->explain(*exit, child_->usage(), situation(channel, awaited)))
          throw *error;
      }
      throw SessionError::crashed("the remote process " + exit->describe() + situation(channel, awaited),
                                  exit->exitCode, exit->signal);
    }
  }
  checkDeadline(channel, awaited);
}

// Null without a child, so there is no process handle to wait on.
void* RemoteWatch::wakeHandle() const { return child_ != nullptr ? child_->waitHandle() : nullptr; }

void RemoteWatch::checkSignalled(const char* channel, const char* awaited) {
  checkDeadline(channel, awaited);
}

void RemoteWatch::checkDeadline(const char* channel, const char* awaited) const {
  bool passed = false;
  {
    // The block frees mutex_ before the throw below, because situation() locks it again.
    Remote::MutexLock lock(mutex_);
    // Reaching the deadline exactly counts as passed; without a deadline this stays false.
    passed =
        deadline_ && (clock_ != nullptr ? clock_->now() : std::chrono::steady_clock::now()) >= *deadline_;
  }
  if (passed) {
    throw SessionError(SessionError::Kind::DeadlinePassed,
                       "the deadline passed" + situation(channel, awaited));
  }
}

std::string RemoteWatch::situation(const char* channel, const char* awaited) const {
  std::string text = std::string(" while the host waited on channel \"") + channel + "\" for " + awaited;
  Remote::MutexLock lock(mutex_);
  if (!callName_.empty()) text += " during the call \"" + callName_ + "\"" + callContext_;
  return text;
}

}  // namespace vorn
