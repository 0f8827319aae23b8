// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "message_sink.h"

#include "protocol/remote_call.h"
#include "protocol/wire_constants.h"

namespace vorn::test {

// Reads a message from the call, writes the reply, then appends the message to a list guarded by
// one mutex. Other names and failed reads return false and leave no record. Waiting tests are
// woken after each append.
bool MessageSink::handleCall(const std::string& name, Remote::RemoteCall& call) {
  if (name != Remote::kReport && name != Remote::kSend) return false;
  Message message;
  message.name = name;
  message.data = call.readString();
  message.status = call.readInt();
  if (call.readFailed()) return false;
  call.startReply();
  call.writeUint(0);
  call.writeString("");
  call.writeInt(message.status + 1);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
  }
  arrived_.notify_all();
  return true;
}

bool MessageSink::waitFor(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before sleeping, so messages that arrived earlier count too.
  return arrived_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
}

std::vector<MessageSink::Message> MessageSink::messages() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so callers can iterate while more arrive.
  return messages_;
}

}  // namespace vorn::test
