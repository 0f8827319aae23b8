// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The inside of a host session: the channels with their call buffers and registries, the remote's
// launcher and the watches on it, the receiver thread of the asynchronous channel from the remote.
#pragma once

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_channels.h"
#include "pausable_clock.h"
#include "protocol/argument_kinds.h"
#include "protocol/channel.h"
#include "protocol/handler_registry.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_ends.h"
#include "protocol/message_tap.h"
#include "protocol/remote_call.h"
#include "remote_confinement.h"
#include "remote_launcher.h"
#include "remote_watch.h"
#include "report_and_send_handler.h"
#include "service_handler.h"
#include "vorn/host/host_session.h"

namespace vorn {

class SessionRecorder;

class HostSession::Impl : private Remote::MessageTap {
 public:
  Impl(HostServices& services, const SessionOptions& options);
  ~Impl() override;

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
  void registerHandle(int32_t handle);

  Remote::RemoteCall& cancelBuffer() { return toRemoteCall_; }
  std::unique_lock<std::mutex> lockCancel() { return std::unique_lock<std::mutex>(cancelMutex_); }
  // The cancellation's exchange on the asynchronous channel toward the remote.
  Remote::RemoteCall& invokeCancel();

  int terminate();
  void setCallDeadline(std::chrono::milliseconds deadline) { options_.callDeadline = deadline; }
  PausableClock& clock() { return clock_; }
  const std::string& baseName() const { return channels_->baseName(); }
  int remotePid() const { return launcher_->child().pid(); }
  std::vector<unsigned char> exchangeRaw(const std::vector<unsigned char>& request);

 private:
  // Opens the recording and puts the recorder in front of the application's tap.
  void startRecording();
  void onMessage(const char* channel, Remote::Direction direction, const unsigned char* bytes,
                 uint32_t n) override;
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
  void rethrowServiceFailure();
  void stopReceiver();
  // Closes the channel the receiver waits on, which ends its wait; from any thread.
  void closeReceiverChannel() noexcept;
  // The receiver thread serves Report and Send on the channel from the remote.
  std::thread startReceiver();
  void receive();
  // Readies the receiver's thread for the platform (session_impl_posix.cpp, session_impl_win32.cpp).
  static void prepareReceiverThread();

  HostServices& services_;
  SessionOptions options_;
  // Writes the recording when one was asked for; the tap feeds it.
  std::unique_ptr<SessionRecorder> recorder_;
  PausableClock clock_;  // the deadlines' clock
  std::unique_ptr<HostChannels> channels_;
  Remote::RemoteCall mainCall_;
  Remote::RemoteCall toRemoteCall_;
  Remote::RemoteCall fromRemoteCall_;
  Remote::HandlerRegistry mainRegistry_;
  Remote::HandlerRegistry asyncRegistry_;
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
  std::thread receiver_;
  std::string remotePath_;
  bool served_ = false;  // a call on main was answered: the remote runs

  std::mutex handlersMutex_;
  std::deque<std::unique_ptr<ServiceHandler>> handlers_;
  std::deque<std::unique_ptr<ReportAndSendHandler>> asyncHandlers_;

  std::mutex cancelMutex_;
  mutable std::mutex stateMutex_;
  std::optional<SessionError> broken_;
  bool terminated_ = false;

  // The module calls in progress on the main channel, innermost last (a service may call the module
  // again), each with its deadline (never later than the enclosing call's) and the last service
  // request served inside it; the watch names them.
  struct CallFrame {
    const char* name;  // a call's name, with static storage
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string lastService;
  };
  void watchCalls();
  std::vector<CallFrame> calls_;

  // Where the secret lies in the next reply sent on the main channel, for the tap to blank. Only the
  // thread of the main channel's call touches it: passwords are served nowhere else.
  std::optional<std::pair<uint32_t, uint32_t>> secret_;
};

}  // namespace vorn
