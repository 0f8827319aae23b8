// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host session's receiver: the thread that serves Report and Send on async_fromremote.

#include "protocol/wire_constants.h"
#include "session_impl.h"
#include "transport/remote_exception.h"

namespace vorn {

std::thread HostSession::Impl::startReceiver() {
  try {
    return std::thread([this] { receive(); });
  } catch (const std::system_error& e) {
    throw SessionError(
        SessionError::Kind::Transport,
        std::string("cannot start the session's thread for Report and Send: ") + e.code().message());
  }
}

void HostSession::Impl::receive() {
  prepareReceiverThread();
  try {
    fromRemoteChannel_->run();
  } catch (const Remote::RemoteException& e) {
    // A message that does not fit the protocol (one over the channel's limit, say) breaks the
    // session: the module's Report or Send would never be answered. The remote is ended, and the
    // caller on the main channel is told why.
    if (e.message() == Remote::RemoteException::kMalformedHeader) {
      breakSession(SessionError(SessionError::Kind::Protocol,
                                std::string("a message of the module on channel \"") +
                                    Remote::kAsyncFromRemoteChannel + "\" was refused: " + e.message() +
                                    ": " + e.detail()));
    }
  } catch (...) {
    // The remote ended or broke this channel; the main channel reports it to the caller.
  }
}

void HostSession::Impl::closeReceiverChannel() noexcept {
  try {
    channels_->asyncFromRemote().close();
  } catch (const Remote::RemoteException&) {
    // No wake-up could be given: another process shrank the semaphore's file. Raising here would
    // end the host from a destructor; the receiver sees the flag when its wait next returns.
  }
}

void HostSession::Impl::stopReceiver() {
  if (!receiver_.joinable()) return;
  closeReceiverChannel();
  receiver_.join();
}

}  // namespace vorn
