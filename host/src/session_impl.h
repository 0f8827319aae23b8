// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The inside of a host session: the channels with their call buffers, the remote's launcher and the
// watches on it, the session's state; the call path on main and on the cancellation's channel. Its
// parts: the service handlers (session_handlers.h), the calls in progress (call_frames.h), the tap
// and recording (session_tap.h), the receiver of Reports and Sends (session_receiver.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "call_frames.h"
#include "host_channels.h"
#include "pausable_clock.h"
#include "protocol/argument_kinds.h"
#include "protocol/channel.h"
#include "protocol/handler_registry.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_ends.h"
#include "protocol/remote_call.h"
#include "remote_confinement.h"
#include "remote_launcher.h"
#include "remote_watch.h"
#include "session_handlers.h"
#include "session_receiver.h"
#include "session_tap.h"
#include "vorn/host/host_session.h"

namespace vorn {

class HostSession::Impl {
 public:
  Impl(HostServices& services, const SessionOptions& options);
  ~Impl();

  // The main call buffer, for a request to be written in; raises the session's error when the
  // session can no longer be used.
  Remote::RemoteCall& mainCall();
  // Sends it and waits for "return", serving the module's requests meanwhile. Returns the call buffer
  // with its read cursor at the reply's first result.
  // `deadline` replaces the session's call deadline for this call (TERMINATE waits its exit deadline).
  Remote::RemoteCall& invoke(const char* name,
                             std::optional<std::chrono::milliseconds> deadline = std::nullopt);
  // Checks that the reply was read whole; a cut or oversized reply breaks the session.
  void checkReply(const Remote::RemoteCall& call, const char* name);
  // checkReply(), then raises the first exception an application service threw while the call waited.
  void finish(const Remote::RemoteCall& call, const char* name);
  // One module call, a message of the catalogue (protocol/message_catalogue.h) on main: writes every
  // argument's request form, waits for the reply, and reads the result and every argument's reply
  // form back into the arguments (protocol/message_ends.h). Arguments whose kinds differ from the
  // message's do not build.
  template <typename Message, typename... Forms>
  uint32_t call(Forms&... arguments) {
    static_assert(Message::channel == Remote::MessageChannel::Main && Message::sender == Remote::Sender::Host,
                  "a call of the host on main");
    const char* name = Message::name;
    Remote::RemoteCall& buffer = mainCall();
    Remote::writeRequestOf<Message>(buffer, Remote::kDispatcherHandlerNumber, arguments...);
    invoke(name);
    const uint32_t result = Remote::readReplyOf<Message>(buffer, arguments...);
    finish(buffer, name);
    return result;
  }
  // Registers the service handler for a handle the module is about to receive.
  void registerHandle(int32_t handle) { handlers_.serve(handle); }

  // The cancellation's buffer and its exchange on the asynchronous channel toward the remote, one
  // cancellation at a time.
  Remote::Mutex& cancelMutex() RETURN_CAPABILITY(cancelMutex_) { return cancelMutex_; }
  Remote::RemoteCall& cancelBuffer() REQUIRES(cancelMutex_) { return toRemoteCall_; }
  Remote::RemoteCall& invokeCancel() REQUIRES(cancelMutex_);

  int terminate();
  void setCallDeadline(std::chrono::milliseconds deadline) { options_.callDeadline = deadline; }
  PausableClock& clock() { return clock_; }
  const std::string& baseName() const { return channels_->baseName(); }
  int remotePid() const { return launcher_->child().pid(); }
  std::vector<unsigned char> exchangeRaw(const std::vector<unsigned char>& request);

 private:
  // Marks the session broken with `error` unless it broke before, and ends the remote. Returns the
  // earlier error, if any.
  std::optional<SessionError> breakSession(const SessionError& error);
  // Breaks the session with `error` and raises it (or the earlier cause with both texts).
  [[noreturn]] void fail(const SessionError& error);
  void throwIfUnusable() const;
  // Runs `exchange` (a call() on some channel); turns every failure into the session's error.
  void guarded(const char* name, const char* channel, const std::function<bool()>& exchange);
  // `error`, or the remote's failure to start when it ended before it took the first request.
  SessionError startFailureOr(const SessionError& error, const char* channel) const;

  SessionOptions options_;
  // Opened first: a recording that cannot be written fails the start before anything is made.
  SessionTap tap_;
  PausableClock clock_;  // the deadlines' clock
  SessionHandlers handlers_;
  std::unique_ptr<HostChannels> channels_;
  Remote::RemoteCall mainCall_;
  Remote::RemoteCall toRemoteCall_;
  Remote::RemoteCall fromRemoteCall_;
  Remote::HandlerRegistry noHandlers_;
  std::unique_ptr<Remote::Channel> mainChannel_;
  std::unique_ptr<Remote::Channel> toRemoteChannel_;
  std::unique_ptr<Remote::Channel> fromRemoteChannel_;
  // Outlives the launcher: its cgroup, if any, goes once the remote has been reaped.
  std::unique_ptr<RemoteConfinement> confinement_;
  std::unique_ptr<RemoteLauncher> launcher_;
  std::unique_ptr<RemoteWatch> mainWatch_;
  std::unique_ptr<RemoteWatch> toRemoteWatch_;
  std::unique_ptr<RemoteWatch> fromRemoteWatch_;
  // The calls in progress on main, which the main watch names.
  std::unique_ptr<CallFrames> frames_;
  std::unique_ptr<SessionReceiver> receiver_;
  std::string remotePath_;
  bool served_ = false;  // a call on main was answered: the remote runs

  Remote::Mutex cancelMutex_;
  mutable Remote::Mutex stateMutex_;
  std::optional<SessionError> broken_ GUARDED_BY(stateMutex_);
  bool terminated_ GUARDED_BY(stateMutex_) = false;
};

}  // namespace vorn
