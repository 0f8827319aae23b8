// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// One end of a channel: a connector, its call buffer and the handler registry, with the four paths
// that move messages over it. Both ends use these paths: the remote serves the host's requests and
// calls host services; the host calls the remote and serves the module's service requests meanwhile.
//
// Thread safety: a channel is used by one thread at a time (the serving thread of its loop, or the
// holder of the lock that guards an exchange); servingOnCurrentThread() may be asked from any thread.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "protocol/handler_registry.h"
#include "protocol/message_tap.h"
#include "protocol/remote_call.h"
#include "transport/connector.h"

namespace Remote {

class Channel {
 public:
  Channel(std::string name, Connector& connector, RemoteCall& call, const HandlerRegistry& registry);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // The main serve loop: answers requests until "TERMINATE", which is answered with "return" alone.
  // Then, and also when receive() reports that the connector was closed or an empty message came,
  // `closeOnEnd` (if any) is closed, so the asynchronous loop on it ends, and serve() returns.
  void serve(Connector* closeOnEnd);

  // The nested outbound call: sends the request built in the call buffer and waits for "return",
  // serving every request that the peer sends meanwhile (nesting up to kMaxNestingDepth levels). True
  // when the reply arrived (its fields follow the read cursor); false when send or receive reported
  // false or the reply's leading string was cut short. Raises NestingTooDeep, having sent nothing,
  // when the request would nest deeper than that.
  bool call();

  // One exchange: sends the request and takes one reply, whose leading string is dropped unread.
  // False when send or receive reported false or the reply was cut short.
  bool exchange();

  // The asynchronous serve loop: answers requests until receive() reports false.
  void run();

  // True while the calling thread is inside a request that this channel dispatched.
  bool servingOnCurrentThread() const { return dispatchThread_.load() == std::this_thread::get_id(); }

  RemoteCall& buffer() { return call_; }
  Connector& connector() { return connector_; }
  const std::string& name() const { return name_; }
  void setTap(MessageTap* tap) { tap_ = tap; }

 private:
  // The leading string of the message received, read into this level's kept string.
  const std::string& readName();
  // Reads the handler number, hands the request to its handler or writes the no-handler reply (also
  // for a request nested deeper than the bound, which no handler sees).
  void dispatch(const std::string& requestName);
  bool sendBuffer();
  bool receiveMessage();

  std::string name_;
  Connector& connector_;
  RemoteCall& call_;
  const HandlerRegistry& registry_;
  MessageTap* tap_ = nullptr;
  std::atomic<std::thread::id> dispatchThread_{};
  // Requests open on this channel at this end: the peer's being served and this end's own waiting
  // for "return", nested in one another; at most 2 × kMaxNestingDepth. Only the thread using the
  // channel touches it.
  uint32_t openRequests_ = 0;
  std::deque<std::string> names_;
};

}  // namespace Remote
