// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RemoteWatch: the host's monitor of every wait on a channel. Between the slices of a wait it
// ends the wait with a SessionError when the remote process has ended (Crashed, naming its exit
// code or signal) or the deadline of the current call has passed (DeadlinePassed); after every
// signal, when the deadline has passed. The text names the channel, what was awaited and the call.
//
// Thread safety: the setters may be called from any thread, also while a wait consults the watch.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "child_process.h"
#include "pausable_clock.h"
#include "transport/wait_monitor.h"
#include "vorn/host/session_error.h"

namespace vorn {

// Tells, for a remote that ended, the error that explains its end better than a crash (a resource
// limit, say); nothing when a crash is the explanation. `usage` is what the system noted about the
// ended (not yet reaped) remote; `situation` is the text to append.
class ExitExplainer {
 public:
  virtual ~ExitExplainer() = default;
  virtual std::optional<SessionError> explain(const ChildExit& exit, const ChildUsage& usage,
                                              const std::string& situation) const = 0;
};

class RemoteWatch : public Remote::WaitMonitor {
 public:
  // Watches `child` (not owned; it must outlive the watch), or no process when null. Deadlines are
  // points of `clock` (not owned; null: the steady clock).
  // Waits it watches run in slices of `slice`.
  explicit RemoteWatch(const ChildProcess* child = nullptr, const PausableClock* clock = nullptr,
                       std::chrono::milliseconds slice = Remote::kWaitSlice);

  // Consulted for a remote that ended (not owned; it must outlive the watch; null: none).
  void setExitExplainer(const ExitExplainer* explainer) { explainer_ = explainer; }

  // Waits consulting the watch end with DeadlinePassed once `deadline` has passed.
  void setDeadline(std::chrono::steady_clock::time_point deadline);
  void clearDeadline();
  // The call in progress, named in the error's text; empty for none.
  void setCallName(const char* name);
  // Said after the call's name, e.g. which service request of the module was served last.
  void setCallContext(std::string context);
  // All three at once, under one lock: what a session does around every call. No deadline when
  // `deadline` is empty.
  void setCall(const char* name, const std::string& context,
               std::optional<std::chrono::steady_clock::time_point> deadline);

  // Raises SessionError Crashed or DeadlinePassed; returns when the wait may go on.
  void check(const char* channel, const char* awaited) override;
  // After a signal: raises DeadlinePassed once the deadline has passed, however busy the remote
  // keeps the line. Not Crashed: a remote that signalled and then ended (as after TERMINATE) has
  // delivered what was awaited.
  void checkSignalled(const char* channel, const char* awaited) override;
  // The watched child's waitHandle(): a wait that watches it beside its semaphore sees the end at
  // once (Windows) rather than at the next slice.
  void* wakeHandle() const override;
  std::chrono::milliseconds slice() const override { return slice_; }

 private:
  void checkDeadline(const char* channel, const char* awaited) const;
  std::string situation(const char* channel, const char* awaited) const;

  const ChildProcess* child_;
  const ExitExplainer* explainer_ = nullptr;
  const PausableClock* clock_;
  const std::chrono::milliseconds slice_;
  mutable Remote::Mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> deadline_ GUARDED_BY(mutex_);
  std::string callName_ GUARDED_BY(mutex_);
  std::string callContext_ GUARDED_BY(mutex_);
};

}  // namespace vorn
