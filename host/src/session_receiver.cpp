// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "session_receiver.h"

#include <string>
#include <system_error>
#include <utility>

#include "protocol/wire_constants.h"
#include "transport/remote_exception.h"

namespace vorn {

SessionReceiver::SessionReceiver(Remote::Channel& channel, Remote::Connector& connector,
                                 std::function<void(const SessionError&)> onBroken)
    : channel_(channel), connector_(connector), onBroken_(std::move(onBroken)) {}

void SessionReceiver::start() {
  try {
    thread_ = std::thread([this] { receive(); });
  } catch (const std::system_error& e) {
    throw SessionError(
        SessionError::Kind::Transport,
        std::string("cannot start the session's thread for Report and Send: ") + e.code().message());
  }
}

void SessionReceiver::receive() {
  prepareThread();
  try {
    channel_.run();
  } catch (const Remote::RemoteException& e) {
    // A message that does not fit the protocol (one over the channel's limit, say) breaks the
    // session: the module's Report or Send would never be answered. The remote is ended, and the
    // caller on the main channel is told why.
    if (e.message() == Remote::RemoteException::kMalformedHeader) {
      onBroken_(SessionError(SessionError::Kind::Protocol,
                             std::string("a message of the module on channel \"") +
                                 Remote::kAsyncFromRemoteChannel + "\" was refused: " + e.message() + ": " +
                                 e.detail()));
    }
  } catch (...) {
    // The remote ended or broke this channel; the main channel reports it to the caller.
  }
}

void SessionReceiver::stop() noexcept {
  if (!thread_.joinable()) return;
  try {
    connector_.close();
  } catch (const Remote::RemoteException&) {
    // No wake-up could be given: another process shrank the semaphore's file. Raising here would
    // end the host from a destructor; the receiver sees the flag when its wait next returns.
  }
  thread_.join();
}

}  // namespace vorn
