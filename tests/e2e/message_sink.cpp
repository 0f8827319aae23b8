// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "message_sink.h"

#include "protocol/message_ends.h"

namespace vorn::test {

bool MessageSink::handleCall(const std::string& name, Remote::RemoteCall& call) {
  if (name == Remote::services::Report::name) return answer<Remote::services::Report>(call);
  if (name == Remote::services::Send::name) return answer<Remote::services::Send>(call);
  return false;
}

template <typename Service>
bool MessageSink::answer(Remote::RemoteCall& call) {
  Remote::Text data;
  Remote::Status status;
  if (!Remote::readRequestOf<Service>(call, data, status)) return false;
  Remote::writeReplyOf<Service>(call, 0, Remote::Text{}, Remote::Status{status.value + 1});
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(Message{Service::name, std::move(data.value), status.value});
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
