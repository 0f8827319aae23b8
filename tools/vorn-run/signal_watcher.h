// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::SignalWatcher: Ctrl-C (SIGINT), SIGTERM, SIGHUP and Ctrl-Z (SIGTSTP) for vorn-run. On
// POSIX (signal_watcher_posix.cpp) the signals are blocked in every thread and read from a signalfd
// by the watcher's own thread, so that nothing runs in a signal handler. On Windows
// (signal_watcher_win32.cpp) the console control handler counts Ctrl-C and Ctrl-Break as Ctrl-C,
// and the console's closing, the user's logoff and the system's shutdown as SIGHUP, and hands each
// to the watcher's thread; there is no Ctrl-Z. Before a session starts, a signal ends vorn-run at once (exit
// 6: there is nothing to clean up). While a session runs, the first signal asks the module to cancel its
// execution (vorn_component_cancelExecution, on a thread of its own); a second signal, or a run that has not
// ended within the grace period, kills the remote process; a third ends vorn-run at once. SIGHUP
// (the terminal went away) and SIGTERM count as Ctrl-C. Ctrl-Z stops the remote's process group and
// then vorn-run; when the shell continues vorn-run, the remote goes on too, and the time stopped
// does not count against the session's deadlines.
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/mutex.h"

namespace vorn {

class HostSession;

class SignalWatcher {
 public:
  // Blocks the watched signals in the calling thread. Call it in main() before any other thread
  // starts: threads inherit the mask, so no thread but the watcher ever sees these signals. (On
  // Windows nothing: the console's events go to the handler that the watcher installs.)
  static void blockSignals();

  // `say` shows one line to the user (the watcher's notices); it is called on the watcher's threads.
  SignalWatcher(std::chrono::milliseconds grace, std::function<void(const std::string&)> say);
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;
  ~SignalWatcher();

  // A session is being started: from now on a signal only marks the run as interrupted.
  void sessionStarting();
  // The session to cancel with `cancel` (which calls its cancelExecution()) and, past the grace
  // period, to kill. The session must stay alive until detach(). Exceptions of `cancel` are ignored:
  // a broken session shows in the call in progress.
  void attach(HostSession& session, std::function<void()> cancel);
  // The session is about to end: no more cancelling or killing. Waits for a cancellation in progress.
  void detach();

  // Whether SIGINT, SIGTERM or SIGHUP arrived.
  bool interrupted() const;

  // The platform's source of signals and wake-ups; defined by each implementation.
  struct Source;
  // What a signal asks for: to end the run (Ctrl-C and its kin), or to stop it (Ctrl-Z).
  enum class Request { kInterrupt, kStop };

 private:
  enum class State { kIdle, kStarting, kAttached, kDetached };

  // How long the watcher's thread may wait for the next signal: until the grace period ends once a
  // signal asked an attached session to cancel, else without end (kNoEnd); nothing once stopping.
  static constexpr std::chrono::milliseconds kNoEnd = std::chrono::milliseconds::max();
  std::optional<std::chrono::milliseconds> nextWait() const;

  void watch();
  void onRequest(Request request);
  void onGraceOver();
  void stopWithTheRemote();
  void killRemoteLocked() REQUIRES(mutex_);
  void wake();
  // Ends the remote process `pid` at once (the platform's way).
  static void killProcess(int pid);

  std::chrono::milliseconds grace_;
  std::function<void(const std::string&)> say_;
  std::unique_ptr<Source> source_;

  mutable Remote::Mutex mutex_;
  State state_ GUARDED_BY(mutex_) = State::kIdle;
  HostSession* session_ GUARDED_BY(mutex_) = nullptr;
  std::function<void()> cancel_ GUARDED_BY(mutex_);
  int signals_ GUARDED_BY(mutex_) = 0;
  bool killed_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::chrono::steady_clock::time_point graceEnd_ GUARDED_BY(mutex_){};
  std::thread canceller_ GUARDED_BY(mutex_);
  std::thread thread_;
};

}  // namespace vorn
