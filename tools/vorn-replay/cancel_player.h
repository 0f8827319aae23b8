// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Sends a recorded session's cancellations again, in order, each from a thread of its own as a
// host's canceller sends it, and compares the request that goes out and the module's answer with the
// recorded ones. The replay says when one is due: it waits for the answer where the module waited
// for the host when the recording's cancellation went out, and lets it run beside the main channel
// where the module was running.
//
// Thread safety: send(), finish() and the queries from the replay's thread; onMessage() from the
// thread that sends the cancellation (the session's tap on async_toremote).
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "vorn-replay/replay_script.h"
#include "vorn/host/host_session.h"

namespace vorn {

class CancelPlayer {
 public:
  explicit CancelPlayer(const std::vector<ScriptCancel>& cancels) : cancels_(cancels) {}
  ~CancelPlayer();
  CancelPlayer(const CancelPlayer&) = delete;
  CancelPlayer& operator=(const CancelPlayer&) = delete;

  // The next cancellation not yet sent when the replay has played `played` messages of the main
  // channel and it is due there; null otherwise.
  const ScriptCancel* due(size_t played) const;
  // Sends the next cancellation on `session` (which must outlive the sending), once the one before
  // it has finished. With `wait`, returns once its answer came. `where` ("call 7
  // vorn_component_bulkFetch") opens the text of a divergence. Raises what finish() raises.
  void send(HostSession& session, const std::string& where, bool wait);
  // Waits for the cancellation in flight, if any. Raises its SessionError; returns the first
  // divergence of the cancellations sent so far.
  std::optional<std::string> finish();
  // Waits for the cancellation in flight, if any, and forgets how it ended.
  void join() noexcept;
  void onMessage(bool sent, const std::string& bytes);

  // Cancellations not sent (those the recording holds after the session's last message).
  size_t unsent() const { return cancels_.size() - next_; }
  // The cancellation sent last, when it went out while the module was running; null otherwise.
  const ScriptCancel* sentWhileRunning() const { return whileRunning_; }
  // Forgets that one: a new call of the host begins.
  void newCall() { whileRunning_ = nullptr; }

 private:
  const std::vector<ScriptCancel>& cancels_;
  size_t next_ = 0;
  const ScriptCancel* whileRunning_ = nullptr;
  std::thread sender_;

  Remote::Mutex mutex_;  // the fields below, which the sending thread writes
  const ScriptCancel* sending_ GUARDED_BY(mutex_) = nullptr;
  std::string where_ GUARDED_BY(mutex_);
  std::optional<std::string> divergence_ GUARDED_BY(mutex_);
  std::exception_ptr failure_ GUARDED_BY(mutex_);
};

}  // namespace vorn
