// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// HostStandIn: the host's half of the module's service requests on the main channel, as a test host
// answers them: the buffer services with texts a test sets, GetPassword/GetFilePath, Trace, and
// "BulkFetch" and "Rewind" from a table of input rows. Every request is logged; a test may make its
// own nested calls to the remote while a request is being answered (before the reply is written).
// Requests are read and replies written through the catalogue's message ends, as the host's own
// service handler does.
//
// Thread safety: used on the host's main-channel thread only, like the channel that dispatches to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/call_handler.h"

namespace vorn::test {

// The input rows that "BulkFetch" delivers: `rows` rows of `columns` values "i<row>.<column>".
struct InputTable {
  uint32_t rows = 0;
  uint32_t columns = 1;
  // Answer the first fetch with this result and no rows (13 asks for one row per fetch); 0 for none.
  uint32_t firstFetchResult = 0;
};

class HostStandIn : public Remote::CallHandler {
 public:
  struct Request {
    std::string name;
    uint32_t capacity = 0;  // the buffer's or the fetch's capacity
    int32_t status = 0;     // the status the remote sent
    std::string text;       // Trace's, GetPassword's and GetFilePath's text
  };

  bool handleCall(const std::string& name, Remote::RemoteCall& call) override;

  // The text a buffer service answers with (the service's own name when unset), and its result.
  void setText(const std::string& service, std::string text) { texts_[service] = std::move(text); }
  void setResult(uint32_t result) { result_ = result; }
  // The status every reply carries: the one sent plus this.
  void setStatusDelta(int32_t delta) { statusDelta_ = delta; }
  void setInput(const InputTable& input);
  // Runs `action` the next time `service` is asked for, after its request was read and before the
  // reply is written; the action may call the remote on the same channel.
  void onNext(const std::string& service, std::function<void()> action) {
    actions_[service] = std::move(action);
  }

  const std::vector<Request>& log() const { return log_; }
  std::vector<uint32_t> fetchCapacities() const;

 private:
  template <typename Message>
  bool answerBuffer(Remote::RemoteCall& call);
  template <typename Message>
  bool answerKeyed(Remote::RemoteCall& call);
  bool answerTrace(Remote::RemoteCall& call);
  bool answerFetch(Remote::RemoteCall& call);
  bool answerRewind(Remote::RemoteCall& call);
  void served(const Request& request);
  std::string textFor(const std::string& service, const std::string& fallback) const;

  std::map<std::string, std::string> texts_;
  std::map<std::string, std::function<void()>> actions_;
  uint32_t result_ = 0;
  int32_t statusDelta_ = 0;
  InputTable input_;
  uint32_t nextRow_ = 0;
  bool firstFetch_ = true;
  std::vector<Request> log_;
};

}  // namespace vorn::test
