// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/channel.h"

#include <utility>

#include "base/scope_exit.h"
#include "protocol/nesting_too_deep.h"
#include "protocol/wire_constants.h"

namespace Remote {
namespace {

constexpr uint32_t kMaxOpenRequests = 2 * kMaxNestingDepth;

}  // namespace

Channel::Channel(std::string name, Connector& connector, RemoteCall& call, const HandlerRegistry& registry)
    : name_(std::move(name)), connector_(connector), call_(call), registry_(registry) {}

bool Channel::sendBuffer() {
  const auto n = static_cast<uint32_t>(call_.length());
  // A closed connector sends nothing, so the tap is not shown the message either. The tap comes
  // before the send, so that it sees a message before the peer can answer it.
  if (connector_.isClosed()) return false;
  if (tap_ != nullptr) {
    // The tap sees the message whole; without one, large spans go out from where they lie.
    tap_->onMessage(name_.c_str(), Direction::Sent, call_.data(), n);
    return connector_.send(call_.data(), n);
  }
  const RemoteCall::Parts parts = call_.parts();
  return connector_.sendParts(parts.head, parts.headLength, parts.middle, parts.middleLength, parts.tail,
                              parts.tailLength);
}

bool Channel::receiveMessage() {
  if (!connector_.receive()) return false;
  if (tap_ != nullptr) {
    tap_->onMessage(name_.c_str(), Direction::Received, call_.data(), call_.receivedLength());
  }
  return true;
}

void Channel::dispatch(const std::string& requestName) {
  const int32_t number = call_.readInt();
  // Past the bound the request is refused unseen, so that a peer that keeps calling back cannot
  // exhaust this end's stack.
  const bool tooDeep = openRequests_ >= kMaxOpenRequests;
  CallHandler* handler = call_.readFailed() || tooDeep ? nullptr : registry_.find(number);
  bool answered = false;
  if (handler != nullptr) {
    // One more open request, and this thread marked as serving, for the handler's duration; both
    // restored for the enclosing level.
    ++openRequests_;
    const std::thread::id outer = dispatchThread_.exchange(std::this_thread::get_id());
    const ScopeExit leave([this, outer] {
      dispatchThread_.store(outer);
      --openRequests_;
    });
    answered = handler->handleCall(requestName, call_);
  }
  if (!answered) {
    call_.startReply();
    call_.writeInt(kNoHandlerStatus);
  }
}

void Channel::serve(Connector* closeOnEnd) {
  // A receive that reports false brings no message: nothing is parsed or answered, and the loop ends
  // as after "TERMINATE" so that nobody waits for a background loop that would never end.
  while (receiveMessage()) {
    call_.reset();
    const std::string& name = readName();
    if (!call_.readFailed() && name == kTerminate) {
      call_.startReply();
      sendBuffer();
      break;
    }
    dispatch(name);
    sendBuffer();
  }
  if (closeOnEnd != nullptr) closeOnEnd->close();
}

bool Channel::call() {
  if (openRequests_ >= kMaxOpenRequests) throw NestingTooDeep(name_);
  ++openRequests_;
  const ScopeExit leave([this] { --openRequests_; });
  if (!sendBuffer()) return false;
  for (;;) {
    if (!receiveMessage()) return false;
    call_.reset();
    const std::string& name = readName();
    if (call_.readFailed()) return false;
    if (name == kReturn) return true;
    // The peer calls back before it answers: serve it (this may nest further), then wait on.
    dispatch(name);
    if (!sendBuffer()) return false;
  }
}

bool Channel::exchange() {
  if (!sendBuffer()) return false;
  if (!receiveMessage()) return false;
  call_.reset();
  call_.readString();
  return !call_.readFailed();
}

void Channel::run() {
  while (receiveMessage()) {
    call_.reset();
    const std::string& name = readName();
    dispatch(name);
    sendBuffer();
  }
}

const std::string& Channel::readName() {
  // One string per level of nesting, kept from request to request: a name's storage is reused, and
  // a request nested inside another never overwrites the outer one's name. A deque, so that the
  // outer levels' references stay valid as it grows.
  while (names_.size() <= openRequests_) names_.emplace_back();
  std::string& name = names_[openRequests_];
  call_.readString(name);
  return name;
}

}  // namespace Remote
