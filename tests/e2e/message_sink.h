// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host's receiver of "Report" and "Send" on async_fromremote: records every message and answers
// it with result 0 and the status the remote sent plus one. Tests wait for messages with a bound.
//
// Thread safety: handleCall() runs on the host's async_fromremote thread; the accessors on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/call_handler.h"

namespace vorn::test {

class MessageSink : public Remote::CallHandler {
 public:
  struct Message {
    std::string name;
    std::string data;
    int32_t status = 0;
  };

  bool handleCall(const std::string& name, Remote::RemoteCall& call) override;

  // Waits until at least `count` messages arrived or `limit` passed; true when they did.
  bool waitFor(size_t count, std::chrono::milliseconds limit);
  std::vector<Message> messages() const;

 private:
  // Answers one message of the catalogue (Report or Send).
  template <typename Service>
  bool answer(Remote::RemoteCall& call);

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Message> messages_;
};

}  // namespace vorn::test
