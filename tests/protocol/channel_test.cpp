// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire_constants.h"
#include "support/memory_connector.h"
#include "support/watchdog.h"
#include "support/wire.h"

namespace {

using vorn::test::Bytes;
using vorn::test::MemoryConnector;
using vorn::test::Wire;

// A handler whose behaviour each test sets; it records the names it was given.
class ScriptedHandler : public Remote::CallHandler {
 public:
  // Left empty, it makes handleCall return false, which refuses the request. The name is recorded
  // either way, so names counts refused requests too.
  std::function<bool(const std::string&, Remote::RemoteCall&)> onCall;
  std::vector<std::string> names;
  bool handleCall(const std::string& name, Remote::RemoteCall& call) override {
    names.push_back(name);
    return onCall ? onCall(name, call) : false;
  }
};

// The peer's side of a channel, driven by the test thread with raw messages.
struct Peer {
  explicit Peer(std::unique_ptr<MemoryConnector> end) : connector(std::move(end)) {
    connector->addListener(call);
  }
  void request(const std::string& name, int32_t number,
               const std::function<void(Remote::RemoteCall&)>& args = {}) {
    call.startRequest(name, number);
    if (args) args(call);
    ASSERT_TRUE(connector->send(call.data(), static_cast<uint32_t>(call.length())));
  }
  void reply(const std::function<void(Remote::RemoteCall&)>& fields = {}) {
    call.startReply();
    if (fields) fields(call);
    ASSERT_TRUE(connector->send(call.data(), static_cast<uint32_t>(call.length())));
  }
  Bytes next() {
    if (!connector->receive()) return {};
    return Bytes(call.data(), call.data() + call.receivedLength());
  }
  std::unique_ptr<MemoryConnector> connector;
  Remote::RemoteCall call;
};

const Bytes kNoHandlerReply = Wire().reply(2);
const Bytes kReturnAlone = Wire().ret();

// One channel on the remote's side with its registry, and the peer's end of it.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    auto ends = MemoryConnector::makePair();
    local = std::move(ends.first);
    peer = std::make_unique<Peer>(std::move(ends.second));
    // The listener has to be in place before anything is received: requests reach the channel
    // through buffer, and a message received without listeners is dropped.
    local->addListener(buffer);
    sut = std::make_unique<Remote::Channel>("main", *local, buffer, registry);
  }
  ~ChannelTest() override {
    // Ends any loop still waiting so that its thread can be joined.
    local->close();
    // Some tests have joined the loop themselves, hence the check. A std::thread destroyed while
    // still joinable would terminate the program.
    if (loop.joinable()) loop.join();
  }
  void startServing(Remote::Connector* closeOnEnd = nullptr) {
    // The thread reaches the fixture through this, so it must be joined before the members go. A
    // connector passed as closeOnEnd has to outlive the loop as well.
    loop = std::thread([this, closeOnEnd] { sut->serve(closeOnEnd); });
  }

  // Declared first and so destroyed last: it is still alive during the join in the destructor,
  // where a loop that does not end would hang.
  vorn::test::Watchdog watchdog{std::chrono::seconds(20)};
  std::unique_ptr<MemoryConnector> local;
  std::unique_ptr<Peer> peer;
  Remote::RemoteCall buffer;
  Remote::HandlerRegistry registry;
  ScriptedHandler handler;
  // Works on local, buffer and registry, so it is declared after them and destroyed before them.
  std::unique_ptr<Remote::Channel> sut;
  std::thread loop;
};

TEST_F(ChannelTest, RequestsNoHandlerTakesGetTheFourteenByteReply) {
  handler.onCall = [](const std::string& name, Remote::RemoteCall& call) {
    if (name != "known") return false;
    call.startReply();
    call.writeInt(0);
    return true;
  };
  registry.add(0, handler);
  startServing();
  peer->request("known", 1);
  EXPECT_EQ(peer->next(), kNoHandlerReply) << "handler number 1 has no handler";
  peer->request("unknown", 0);
  EXPECT_EQ(peer->next(), kNoHandlerReply) << "an unknown name";
  peer->request("return", 0);
  EXPECT_EQ(peer->next(), kNoHandlerReply) << "a request named return";
  peer->request("known", 0);
  EXPECT_EQ(peer->next(), Wire().reply(0).bytes());
  peer->request(Remote::kTerminate, 0);
  EXPECT_EQ(peer->next(), kReturnAlone);
}

TEST_F(ChannelTest, OnlyTheFirstHandlerUnderANumberIsTried) {
  ScriptedHandler second;
  // Accepts any request, so falling through from the first handler to this one would show as a
  // bare "return" instead of the refusal.
  second.onCall = [](const std::string&, Remote::RemoteCall& call) {
    call.startReply();
    return true;
  };
  registry.add(0, handler);  // refuses everything
  registry.add(0, second);
  startServing();
  peer->request("x", 0);
  EXPECT_EQ(peer->next(), kNoHandlerReply);
  peer->request(Remote::kTerminate, 0);
  peer->next();
  // names is filled on the loop's thread without a lock; only after the join may the test read it.
  loop.join();
  EXPECT_EQ(handler.names.size(), 1u);
  EXPECT_TRUE(second.names.empty());
}

TEST_F(ChannelTest, TerminateIsAnsweredAloneAndClosesTheGivenConnector) {
  auto async = MemoryConnector::makePair();
  startServing(async.first.get());
  // Neither the handler number nor the extra argument matters: the name alone decides, and the
  // answer is the same as for a plain terminate.
  peer->request(Remote::kTerminate, 77, [](Remote::RemoteCall& c) { c.writeString("ignored"); });
  EXPECT_EQ(peer->next(), kReturnAlone);
  loop.join();
  EXPECT_TRUE(async.first->isClosed());
  EXPECT_FALSE(async.first->receive()) << "the asynchronous loop's receive ends";
}

TEST_F(ChannelTest, ServeEndsWithoutReplyWhenReceiveReportsFalse) {
  auto async = MemoryConnector::makePair();
  startServing(async.first.get());
  // The length 0 is what makes the message empty; the variable just supplies a valid pointer.
  const uint8_t nothing = 0;
  ASSERT_TRUE(peer->connector->send(&nothing, 0));  // the empty message
  loop.join();
  EXPECT_TRUE(async.first->isClosed());
  // Looks at what this end has sent, which shows the absence of a reply without having to wait for
  // one.
  EXPECT_TRUE(local->sentMessages().empty());
}

TEST_F(ChannelTest, MalformedRequestsGetTheNoHandlerReplyAndNeverReachTheHandlersWork) {
  bool worked = false;
  handler.onCall = [&](const std::string&, Remote::RemoteCall& call) {
    call.readInt();
    call.readString();
    if (call.readFailed()) return false;
    worked = true;
    call.startReply();
    return true;
  };
  registry.add(0, handler);
  startServing();
  const Bytes cases[] = {
      {3, 0, 0, 0, 'a'},                                           // name cut
      {1, 0, 0, 0, 'a', 0, 0},                                     // handler number cut
      {1, 0, 0, 0, 'a', 0, 0, 0, 0, 5, 0, 0},                      // first argument cut
      {1, 0, 0, 0, 'a', 0, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 'x'},  // string longer than the rest
  };
  for (const Bytes& message : cases) {
    ASSERT_TRUE(peer->connector->send(message.data(), static_cast<uint32_t>(message.size())));
    EXPECT_EQ(peer->next(), kNoHandlerReply);
  }
  EXPECT_FALSE(worked);
  peer->request(Remote::kTerminate, 0);
  EXPECT_EQ(peer->next(), kReturnAlone);
}

// A handler that calls back to the peer `depth` times before answering; used to nest calls.
TEST_F(ChannelTest, NestedCallsServeThePeersRequestsThreeDeep) {
  std::vector<std::string> order;
  handler.onCall = [&](const std::string& name, Remote::RemoteCall& call) {
    const int32_t depth = call.readInt();
    order.push_back(name + std::to_string(depth));
    if (depth > 0) {
      call.startRequest("Service", 5);
      call.writeInt(depth);
      if (!sut->call()) return false;
      const int32_t answer = call.readInt();
      order.push_back("answer" + std::to_string(answer));
    }
    call.startReply();
    call.writeInt(depth * 10);
    return true;
  };
  registry.add(0, handler);
  startServing();

  // The peer drives: its request A (depth 3) makes the remote call "Service"; while that waits the peer
  // sends B (depth 2), which calls again, and so on; each level is answered on the way out.
  peer->request("A", 0, [](Remote::RemoteCall& c) { c.writeInt(3); });
  for (int depth = 3; depth >= 1; --depth) {
    peer->next();  // the remote's "Service" request
    peer->call.reset();
    EXPECT_EQ(peer->call.readString(), "Service");
    EXPECT_EQ(peer->call.readInt(), 5);
    EXPECT_EQ(peer->call.readInt(), depth);
    peer->request("B", 0, [&](Remote::RemoteCall& c) { c.writeInt(depth - 1); });
  }
  // The innermost B (depth 0) answers at once; then each Service call is answered in turn.
  EXPECT_EQ(peer->next(), Wire().reply(0).bytes());
  for (int depth = 1; depth <= 3; ++depth) {
    peer->reply([&](Remote::RemoteCall& c) { c.writeInt(100 + depth); });
    EXPECT_EQ(peer->next(), Wire().reply(static_cast<uint32_t>(depth * 10)).bytes());
  }
  peer->request(Remote::kTerminate, 0);
  EXPECT_EQ(peer->next(), kReturnAlone);
  loop.join();
  EXPECT_EQ(order, (std::vector<std::string>{"A3", "B2", "B1", "B0", "answer101", "answer102", "answer103"}));
}

// Each level of nesting keeps the name of its own request: the one an outer handler was given is
// still its own after a request nested inside it was read and served.
TEST_F(ChannelTest, ARequestsNameStaysItsOwnWhileRequestsNestedInsideItAreServed) {
  // The two names differ in text and length, and both are longer than common std::string
  // implementations store inline, so a name overwritten or reallocated by the inner request would
  // show.
  const std::string outer = "an-outer-request-whose-name-is-long";
  const std::string inner = "the-inner-request-with-a-longer-name-still";
  std::vector<std::string> seenAfter;
  handler.onCall = [&](const std::string& name, Remote::RemoteCall& call) {
    if (name == outer) {
      call.startRequest("Service", 5);
      if (!sut->call()) return false;
      // name is a reference, read here only after the inner request has come and gone. Storage
      // shared between the levels would yield the inner name.
      seenAfter.push_back(name);
    }
    call.startReply();
    return true;
  };
  registry.add(0, handler);
  startServing();
  peer->request(outer, 0);
  peer->next();  // "Service"
  peer->request(inner, 0);
  EXPECT_EQ(peer->next(), kReturnAlone);
  peer->reply();
  EXPECT_EQ(peer->next(), kReturnAlone);
  peer->request(Remote::kTerminate, 0);
  EXPECT_EQ(peer->next(), kReturnAlone);
  loop.join();
  EXPECT_EQ(seenAfter, std::vector<std::string>{outer});
}

TEST_F(ChannelTest, TerminateInsideACallIsAnsweredWithNoHandlerAndTheCallWaitsOn) {
  std::promise<bool> result;
  // No serve loop runs in this test; the call itself has to deal with a request that arrives
  // before its reply.
  std::thread caller([&] {
    buffer.startRequest("Service", 1);
    result.set_value(sut->call());
  });
  peer->next();
  peer->request(Remote::kTerminate, 0);
  EXPECT_EQ(peer->next(), kNoHandlerReply);
  peer->reply([](Remote::RemoteCall& c) { c.writeInt(4); });
  caller.join();
  EXPECT_TRUE(result.get_future().get());
  // The join above puts this read after the caller's last use of buffer.
  EXPECT_EQ(buffer.readInt(), 4);
}

TEST_F(ChannelTest, CallReportsFalseOnAClosedConnectorOrAnEmptyMessage) {
  buffer.startRequest("Service", 1);
  local->close();
  EXPECT_FALSE(sut->call()) << "send on a closed connector";

  auto ends = MemoryConnector::makePair();
  Remote::RemoteCall call;
  ends.first->addListener(call);
  // local is closed by now, so the second half needs a pair and a channel of its own.
  Remote::Channel open("main", *ends.first, call, registry);
  std::thread peerThread([&] {
    // This end has no listener: receive waits for the request and drops it, so the empty message
    // goes out only after the call was sent.
    ends.second->receive();
    const uint8_t nothing = 0;
    ends.second->send(&nothing, 0);
  });
  call.startRequest("Service", 1);
  EXPECT_FALSE(open.call()) << "the empty message instead of a reply";
  peerThread.join();
}

TEST_F(ChannelTest, ACutReplyIsAFailedCall) {
  std::promise<bool> result;
  std::thread caller([&] {
    buffer.startRequest("Service", 1);
    result.set_value(sut->call());
  });
  peer->next();
  // Announces six characters but carries two, so the leading string cannot be read.
  const Bytes cut = {6, 0, 0, 0, 'r', 'e'};
  ASSERT_TRUE(peer->connector->send(cut.data(), static_cast<uint32_t>(cut.size())));
  caller.join();
  EXPECT_FALSE(result.get_future().get());
}

TEST_F(ChannelTest, ExchangeDropsTheLeadingStringWhateverItIs) {
  std::promise<bool> result;
  std::thread caller([&] {
    buffer.startRequest("Report", 3);
    result.set_value(sut->exchange());
  });
  peer->next();
  peer->call.reset();
  EXPECT_EQ(peer->call.readString(), "Report");
  peer->call.startRequest("not-return", 8);  // any leading string
  peer->call.writeInt(12);
  peer->connector->send(peer->call.data(), static_cast<uint32_t>(peer->call.length()));
  caller.join();
  EXPECT_TRUE(result.get_future().get());
  // Only the string is gone: the 8 that startRequest wrote as the handler number comes first, then
  // the 12.
  EXPECT_EQ(buffer.readInt(), 8);
  EXPECT_EQ(buffer.readInt(), 12);
}

TEST_F(ChannelTest, ExchangeReportsFalseWhenNoReplyCame) {
  std::promise<bool> result;
  std::thread caller([&] {
    buffer.startRequest("Report", 3);
    result.set_value(sut->exchange());
  });
  peer->next();
  const uint8_t nothing = 0;
  peer->connector->send(&nothing, 0);
  caller.join();
  EXPECT_FALSE(result.get_future().get());
}

TEST_F(ChannelTest, AsynchronousLoopAnswersOnItsOwnChannelAndLeavesTheMainBufferAlone) {
  Remote::RemoteCall mainBuffer;
  mainBuffer.startRequest("untouched", 9);
  // A copy, so that the comparison at the end has bytes to go by that do not change with
  // mainBuffer.
  const Bytes mainBefore(mainBuffer.data(), mainBuffer.data() + mainBuffer.length());
  std::thread asyncLoop([&] { sut->run(); });
  peer->request("vorn_component_cancelExecution", 4, [](Remote::RemoteCall& c) { c.writeInt(0); });
  EXPECT_EQ(peer->next(), kNoHandlerReply);
  // run() gets no terminate here; closing the connector ends its receive and lets the join return.
  local->close();
  asyncLoop.join();
  EXPECT_EQ(Bytes(mainBuffer.data(), mainBuffer.data() + mainBuffer.length()), mainBefore);
  EXPECT_EQ(mainBuffer.length(), static_cast<int32_t>(mainBefore.size()));
}

TEST_F(ChannelTest, ServingOnCurrentThreadHoldsOnlyInsideADispatchedRequest) {
  // Both flags start at the opposite of what is expected, so a handler that never ran would fail
  // the test.
  bool inside = false;
  bool fromOtherThread = true;
  handler.onCall = [&](const std::string&, Remote::RemoteCall& call) {
    inside = sut->servingOnCurrentThread();
    // Asked while the request is still being served, so the answer turns on the thread alone. The
    // join has the result ready before the reply goes out.
    std::thread([&] { fromOtherThread = sut->servingOnCurrentThread(); }).join();
    call.startReply();
    return true;
  };
  registry.add(0, handler);
  EXPECT_FALSE(sut->servingOnCurrentThread());
  startServing();
  peer->request("x", 0);
  peer->next();
  peer->request(Remote::kTerminate, 0);
  peer->next();
  loop.join();
  EXPECT_TRUE(inside);
  EXPECT_FALSE(fromOtherThread);
  EXPECT_FALSE(sut->servingOnCurrentThread());
}

TEST(HandlerRegistryTest, LookupsDuringRegistrationAreSafeAndFindNothingBeforeIt) {
  Remote::HandlerRegistry sut;
  ScriptedHandler handler;
  EXPECT_EQ(sut.find(0), nullptr);
  std::thread reader([&] {
    for (int i = 0; i < 10000; ++i) {
      Remote::CallHandler* found = sut.find(0);
      // Null and the handler are both right here, as nothing fixes when the reader runs relative
      // to add(). What must not appear is any other pointer.
      if (found != nullptr) {
        EXPECT_EQ(found, &handler);
      }
    }
  });
  sut.add(0, handler);
  reader.join();
  EXPECT_EQ(sut.find(0), &handler);
  EXPECT_EQ(sut.find(1), nullptr);
}

}  // namespace
