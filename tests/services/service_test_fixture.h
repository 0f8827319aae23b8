// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The remote program's process object and a host end in one test process, over real shared memory.
// The Process opens the objects that HostChannels created and serves its main channel on a thread of
// its own, the "main thread" of these tests; asModule() runs code there inside an inbound call, as the
// module would. The host end answers the service requests with what each test scripts and records
// every request it receives, byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_channels.h"
#include "process/process.h"
#include "protocol/channel.h"
#include "protocol/handler_registry.h"
#include "protocol/remote_call.h"
#include "support/watchdog.h"
#include "support/wire.h"

namespace vorn::test {

// One request as the host end received it.
struct ReceivedRequest {
  std::string name;
  Bytes bytes;
};

// Writes the host's answer to one request into the host's call buffer: a reply, or any message.
using Answer = std::function<void(Remote::RemoteCall& call)>;
// An answer of exactly these bytes.
Answer answerWith(const Bytes& message);
// No reply at all: the host sends the empty message, so the remote's wait for the reply fails.
Answer dropReply();

// Serves the host's end of one channel: records each request and answers it with the next answer
// queued for its name, or the standing answer; with neither it does not take the request.
class ScriptedHostEnd : public Remote::CallHandler {
 public:
  bool handleCall(const std::string& name, Remote::RemoteCall& call) override;

  void queue(const std::string& name, Answer answer);
  void always(const std::string& name, Answer answer);
  std::vector<ReceivedRequest> received() const;
  std::vector<ReceivedRequest> received(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::map<std::string, Answer> standing_;
  std::vector<ReceivedRequest> received_;
};

// The remote's handler under 0: runs the body registered for a request's name and answers "return", 0.
class ModuleStandIn : public Remote::CallHandler {
 public:
  bool handleCall(const std::string& name, Remote::RemoteCall& call) override;
  void on(const std::string& name, std::function<void()> body);

 private:
  std::mutex mutex_;
  std::map<std::string, std::function<void()>> bodies_;
};

class ServiceTest : public ::testing::Test {
 protected:
  // The handles under which the host end answers; a request's handler number is its entry's handle.
  static constexpr int32_t kHandle = 7;
  static constexpr int32_t kOtherHandle = -5;

  ServiceTest();
  ~ServiceTest() override;

  // Runs `body` on the remote's main thread inside an inbound call, as the module runs; returns when
  // the inbound call has been answered.
  void asModule(std::function<void()> body);
  // An answer that first calls the remote back with the request `name` (handler 0), serving whatever
  // the remote asks meanwhile, and then replies with `reply`.
  Answer callBackFirst(const std::string& name, const Bytes& reply);
  // Requests served on the main channel and on the asynchronous channel toward the host.
  std::vector<ReceivedRequest> mainRequests() const { return mainHost.received(); }
  std::vector<ReceivedRequest> asyncRequests() const { return asyncHost.received(); }

  Watchdog watchdog{std::chrono::seconds(60)};
  HostChannels channels{ChannelSizes{4096, 4096, 4096}};
  ScriptedHostEnd mainHost;
  ScriptedHostEnd asyncHost;
  ModuleStandIn module;
  std::unique_ptr<Remote::Process> process;

 private:
  Remote::HandlerRegistry hostMainRegistry_;
  Remote::HandlerRegistry hostAsyncRegistry_;
  Remote::RemoteCall hostMainCall_;
  Remote::RemoteCall hostAsyncCall_;
  std::unique_ptr<Remote::Channel> hostMain_;
  std::unique_ptr<Remote::Channel> hostAsync_;
  std::thread remoteMain_;
  std::thread hostAsyncLoop_;
};

}  // namespace vorn::test
