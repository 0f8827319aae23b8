// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "service_test_fixture.h"

#include <utility>

#include "protocol/wire_constants.h"

namespace vorn::test {

// Plays the host for a remote process living in the same test program. Answers are closures that
// fill a call buffer; the two handler classes look them up by request name under a mutex, and the
// fixture runs one thread for the remote's main loop and one for the host's asynchronous loop. A
// test scripts the handlers, drives the remote through asModule() and then reads the recorded
// requests. Teardown has to end each loop before joining its thread.
Answer answerWith(const Bytes& message) {
  return [message](Remote::RemoteCall& call) {
    call.reset();
    call.writeBytes(message.data(), static_cast<uint32_t>(message.size()));
  };
}

Answer dropReply() {
  return [](Remote::RemoteCall& call) { call.reset(); };
}

// Queued answers are used up first, then the standing one repeats: with A and B queued and C
// standing, four requests get A, B, C, C. A request with neither is still recorded.
bool ScriptedHostEnd::handleCall(const std::string& name, Remote::RemoteCall& call) {
  Answer answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied before the answer runs, because the answer overwrites this same buffer.
    received_.push_back({name, Bytes(call.data(), call.data() + call.receivedLength())});
    auto queued = queued_.find(name);
    if (queued != queued_.end() && !queued->second.empty()) {
      answer = std::move(queued->second.front());
      queued->second.pop_front();
    } else if (auto standing = standing_.find(name); standing != standing_.end()) {
      answer = standing->second;
    }
  }
  if (!answer) return false;
  // Runs with the mutex released: an answer from callBackFirst() can serve further requests, which
  // enter this handler again and would deadlock.
  answer(call);
  return true;
}

void ScriptedHostEnd::queue(const std::string& name, Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_[name].push_back(std::move(answer));
}

void ScriptedHostEnd::always(const std::string& name, Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  standing_[name] = std::move(answer);
}

std::vector<ReceivedRequest> ScriptedHostEnd::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<ReceivedRequest> ScriptedHostEnd::received(const std::string& name) const {
  std::vector<ReceivedRequest> matching;
  // received() returns a copy, so moving entries out leaves the record intact.
  for (ReceivedRequest& request : received()) {
    if (request.name == name) matching.push_back(std::move(request));
  }
  return matching;
}

bool ModuleStandIn::handleCall(const std::string& name, Remote::RemoteCall& call) {
  std::function<void()> body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = bodies_.find(name);
    if (found == bodies_.end()) return false;
    body = found->second;
  }
  body();
  call.startReply();
  call.writeInt(0);
  return true;
}

void ModuleStandIn::on(const std::string& name, std::function<void()> body) {
  std::lock_guard<std::mutex> lock(mutex_);
  bodies_[name] = std::move(body);
}

ServiceTest::ServiceTest() {
  std::string program = "x";
  std::string base = channels.baseName();
  char* argv[] = {program.data(), base.data()};
  process = std::make_unique<Remote::Process>(2, argv);
  Remote::Process::setInstance(process.get());
  process->addCallHandler(Remote::kDispatcherHandlerNumber, module);

  channels.main().addListener(hostMainCall_);
  channels.asyncFromRemote().addListener(hostAsyncCall_);
  for (int32_t handle : {kHandle, kOtherHandle}) {
    hostMainRegistry_.add(handle, mainHost);
    hostAsyncRegistry_.add(handle, asyncHost);
  }
  hostMain_ = std::make_unique<Remote::Channel>(Remote::kMainChannel, channels.main(), hostMainCall_,
                                                hostMainRegistry_);
  hostAsync_ = std::make_unique<Remote::Channel>(Remote::kAsyncFromRemoteChannel, channels.asyncFromRemote(),
                                                 hostAsyncCall_, hostAsyncRegistry_);

  // Started last, since the threads use the process and channel built above.
  remoteMain_ = std::thread([this] { process->serve(); });
  hostAsyncLoop_ = std::thread([this] { hostAsync_->run(); });
}

ServiceTest::~ServiceTest() {
  // Ends serve(), without which the join below would never return.
  hostMainCall_.startRequest(Remote::kTerminate, 0);
  EXPECT_TRUE(hostMain_->call());
  remoteMain_.join();
  // Ends the host's loop on the asynchronous channel: its own receive returns false.
  channels.asyncFromRemote().close();
  hostAsyncLoop_.join();
  process.reset();
  Remote::Process::setInstance(nullptr);
}

// Reuses one name, so each call replaces the previous body. The 0 read back is the one
// ModuleStandIn writes after the body returns.
void ServiceTest::asModule(std::function<void()> body) {
  module.on("probe", std::move(body));
  hostMainCall_.startRequest("probe", Remote::kDispatcherHandlerNumber);
  ASSERT_TRUE(hostMain_->call());
  EXPECT_EQ(hostMainCall_.readInt(), 0);
  EXPECT_FALSE(hostMainCall_.readFailed());
}

Answer ServiceTest::callBackFirst(const std::string& name, const Bytes& reply) {
  return [this, name, reply](Remote::RemoteCall& call) {
    // The callback is written into the buffer of the request being answered and sent by hostMain_,
    // which works on hostMainCall_, so this answer belongs on mainHost.
    call.startRequest(name, Remote::kDispatcherHandlerNumber);
    EXPECT_TRUE(hostMain_->call());
    answerWith(reply)(call);
  };
}

}  // namespace vorn::test
