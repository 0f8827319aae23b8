// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::SessionReceiver: the thread of a host session that serves the module's Reports and Sends on
// async_fromremote for as long as the session lives. A message there that does not fit the protocol
// breaks the session, since the module's Report or Send would never be answered; the remote's end
// or a broken channel is left to the main channel to report.
//
// Thread safety: start() and stop() from one thread; `onBroken` runs on the receiver's.
#pragma once

#include <functional>
#include <thread>

#include "protocol/channel.h"
#include "transport/connector.h"
#include "vorn/host/session_error.h"

namespace vorn {

class SessionReceiver {
 public:
  // `channel` serves the messages that `connector` takes in; neither is owned. `onBroken` is told
  // of a message that breaks the session.
  SessionReceiver(Remote::Channel& channel, Remote::Connector& connector,
                  std::function<void(const SessionError&)> onBroken);
  SessionReceiver(const SessionReceiver&) = delete;
  SessionReceiver& operator=(const SessionReceiver&) = delete;
  ~SessionReceiver() { stop(); }

  // Starts the thread; raises SessionError Transport when it cannot.
  void start();
  // Ends the thread's wait by closing the connector, and joins it; nothing when none runs.
  void stop() noexcept;

 private:
  void receive();
  // Readies the thread for the platform (session_receiver_posix.cpp, session_receiver_win32.cpp).
  static void prepareThread();

  Remote::Channel& channel_;
  Remote::Connector& connector_;
  const std::function<void(const SessionError&)> onBroken_;
  std::thread thread_;
};

}  // namespace vorn
