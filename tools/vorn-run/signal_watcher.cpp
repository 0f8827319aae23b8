// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The watcher's decisions, the same on every platform; where the signals come from, and how the
// remote is stopped or killed, is the platform's (signal_watcher_posix.cpp, signal_watcher_win32.cpp).

#include "vorn-run/signal_watcher.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include <vorn/host/host_session.h>

#include "base/mutex.h"
#include "vorn-run/exit_code.h"

namespace vorn {

std::optional<std::chrono::milliseconds> SignalWatcher::nextWait() const {
  Remote::MutexLock lock(mutex_);
  if (stopping_) return std::nullopt;
  if (state_ != State::kAttached || signals_ == 0 || killed_) return kNoEnd;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(graceEnd_ - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

void SignalWatcher::sessionStarting() {
  Remote::MutexLock lock(mutex_);
  state_ = State::kStarting;
}

void SignalWatcher::attach(HostSession& session, std::function<void()> cancel) {
  {
    Remote::MutexLock lock(mutex_);
    state_ = State::kAttached;
    session_ = &session;
    cancel_ = std::move(cancel);
    // Interrupted while the session started: the run stops at once and has the grace period to end.
    if (signals_ > 0) graceEnd_ = std::chrono::steady_clock::now() + grace_;
  }
  wake();
}

void SignalWatcher::detach() {
  std::thread canceller;
  {
    Remote::MutexLock lock(mutex_);
    state_ = State::kDetached;
    session_ = nullptr;
    canceller = std::move(canceller_);
  }
  wake();
  // A cancellation still waiting for its reply ends within the session's cancel deadline.
  if (canceller.joinable()) canceller.join();
}

bool SignalWatcher::interrupted() const {
  Remote::MutexLock lock(mutex_);
  return signals_ > 0;
}

void SignalWatcher::onRequest(Request request) {
  if (request == Request::kStop) {
    stopWithTheRemote();
    return;
  }
  Remote::MutexLock lock(mutex_);
  ++signals_;
  switch (state_) {
    case State::kIdle:
      // No session yet: nothing to cancel, nothing to clean up.
      lock.unlock();
      say_("vorn-run: cancelled");
      std::_Exit(toInt(ExitCode::kCancelled));
    case State::kStarting:
    case State::kDetached:
      return;  // the run sees interrupted() and ends
    case State::kAttached:
      break;
  }
  if (signals_ == 1) {
    graceEnd_ = std::chrono::steady_clock::now() + grace_;
    try {
      canceller_ = std::thread([cancel = cancel_] {
        try {
          cancel();
        } catch (...) {
          // The session broke meanwhile; the call in progress reports it, and the run ends anyway.
        }
      });
    } catch (const std::system_error& e) {
      // Without a thread to ask the module, the remote is ended as after a second Ctrl-C.
      killRemoteLocked();
      lock.unlock();
      say_("vorn-run: cannot start a thread to cancel the module (" + e.code().message() +
           "); ending the remote process");
      return;
    }
    lock.unlock();
    say_("vorn-run: cancelling (press Ctrl-C again to end the module at once)");
    return;
  }
  if (!killed_) {
    killRemoteLocked();
    lock.unlock();
    say_("vorn-run: ending the remote process");
    return;
  }
  // The remote is gone and vorn-run still has not ended (standard output blocked, perhaps).
  lock.unlock();
  say_("vorn-run: cancelled");
  std::_Exit(toInt(ExitCode::kCancelled));
}

void SignalWatcher::onGraceOver() {
  Remote::MutexLock lock(mutex_);
  if (state_ != State::kAttached || signals_ == 0 || killed_) return;
  killRemoteLocked();
  lock.unlock();
  say_("vorn-run: the module did not stop within " + std::to_string(grace_.count()) +
       " ms; ending the remote process");
}

void SignalWatcher::killRemoteLocked() {
  killed_ = true;
  if (session_ == nullptr) return;
  // The remote is vorn-run's child and is reaped only when the session ends, after detach(): the
  // process id cannot have been reused.
  const int pid = session_->remotePid();
  if (pid > 0) killProcess(pid);
}

}  // namespace vorn
