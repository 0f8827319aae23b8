// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "process/transport_failure.h"
#include "service_test_fixture.h"
#include "services/service_tables.h"
#include "transport/remote_exception.h"

namespace {

using vorn::test::answerWith;
using vorn::test::Bytes;
using vorn::test::dropReply;
using vorn::test::ServiceTest;
using vorn::test::Wire;

// A buffer-service reply: result, size, presence 1 and the bytes, status.
Bytes bufferReply(uint32_t result, const std::string& bytes, int32_t status) {
  return Wire().ret().i32(result).u32(static_cast<uint32_t>(bytes.size())).i32(1).raw(bytes).i32(status);
}

// The module's outputs of one buffer service call, filled with recognisable contents.
struct BufferOutputs {
  // Starting values that the replies do not use, so an output left alone can be told from one
  // written. The status goes both ways: its 41 also appears in the request.
  char buffer[16];
  uint32_t size = 1234;
  int32_t status = 41;
  BufferOutputs() { std::memset(buffer, '.', sizeof buffer); }
  // Returns all 16 bytes, not just the text up to a terminator. A service that wrote too far, or
  // added a NUL, would change one of the dots: "hello" must be followed by eleven of them.
  std::string text() const { return std::string(buffer, sizeof buffer); }
};

// The tables are made for kHandle, but each call passes its own handle, and it is that one which
// must appear in the request.
class BufferServiceTest : public ServiceTest {
 protected:
  const VornHost* host = Remote::makeHostTable(kHandle);
  const VornContext* context = Remote::makeContextTable(kHandle);
};

// GetHostInformation sits in the host table and the others in the context table, so one member
// pointer type cannot name them all. A small function picks the entry instead.
struct BufferServiceCase {
  const char* name;
  int32_t handle;
  VornBufferServiceFn (*entry)(const VornHost*, const VornContext*);
};

constexpr BufferServiceCase kBufferServices[] = {
    {"GetHostInformation", 7, [](const VornHost* h, const VornContext*) { return h->GetHostInformation; }},
    {"GetContextInformation", -5,
     [](const VornHost*, const VornContext* c) { return c->GetContextInformation; }},
    {"GetParameters", 7, [](const VornHost*, const VornContext* c) { return c->GetParameters; }},
    {"GetDataModel", -5, [](const VornHost*, const VornContext* c) { return c->GetDataModel; }},
    {"GetSQLGeneration", 7, [](const VornHost*, const VornContext* c) { return c->GetSQLGeneration; }},
    {"GetOutputDataModel", -5, [](const VornHost*, const VornContext* c) { return c->GetOutputDataModel; }},
};

TEST_F(BufferServiceTest, EachBufferServiceSendsItsRequestAndTakesTheReplyBothWays) {
  for (const BufferServiceCase& c : kBufferServices) {
    SCOPED_TRACE(c.name);
    mainHost.queue(c.name, answerWith(bufferReply(5, "hello", -3)));
    BufferOutputs out;
    uint32_t result = 0;
    asModule([&] { result = c.entry(host, context)(c.handle, out.buffer, 16, &out.size, &out.status); });

    ASSERT_EQ(mainHost.received(c.name).size(), 1u);
    EXPECT_EQ(mainHost.received(c.name)[0].bytes, Bytes(Wire().request(c.name, c.handle).i32(16).i32(41)));
    EXPECT_EQ(result, 5u);
    EXPECT_EQ(out.text(), "hello...........");
    EXPECT_EQ(out.size, 5u);
    EXPECT_EQ(out.status, -3);
  }
}

// Both keyed services are in the context table, so a member pointer is enough here.
struct KeyedServiceCase {
  const char* name;
  VornKeyedServiceFn VornContext::*entry;
};

constexpr KeyedServiceCase kKeyedServices[] = {
    {"GetPassword", &VornContext::GetPassword},
    {"GetFilePath", &VornContext::GetFilePath},
};

TEST_F(BufferServiceTest, KeyedServicesSendTheNameAskedForAndNeverChangeIt) {
  for (const KeyedServiceCase& c : kKeyedServices) {
    SCOPED_TRACE(c.name);
    mainHost.queue(
        c.name,
        answerWith(
            Wire().ret().i32(0).str("a longer text than the name").i32(6).i32(1).raw("s3cr3t").i32(8)));
    char name[] = "warehouse";
    BufferOutputs out;
    uint32_t result = 99;
    asModule([&] { result = (context->*c.entry)(kHandle, name, out.buffer, 16, &out.size, &out.status); });

    ASSERT_EQ(mainHost.received(c.name).size(), 1u);
    EXPECT_EQ(mainHost.received(c.name)[0].bytes,
              Bytes(Wire().request(c.name, kHandle).str("warehouse").i32(16).i32(41)));
    EXPECT_EQ(result, 0u);
    EXPECT_STREQ(name, "warehouse");
    EXPECT_EQ(out.text(), "s3cr3t..........");
    EXPECT_EQ(out.size, 6u);
    EXPECT_EQ(out.status, 8);
  }
}

// A reply to GetParameters called with a buffer of 16 bytes of which 8 are announced as capacity.
struct ReplyCase {
  const char* what;
  Bytes reply;
  uint32_t result;
  std::string buffer;
  uint32_t size;
  int32_t status;
};

// The same sixteen dots that BufferOutputs fills in; the two must stay alike. It stands before
// kReplies because that table copies it while it is being initialised, and objects in one file are
// initialised in order.
const std::string kUntouched = "................";

const ReplyCase kReplies[] = {
    {"no bytes present: the size is reported, the buffer kept", Wire().ret().i32(0).i32(9).i32(0).i32(2), 0,
     kUntouched, 9, 2},
    {"more bytes than the capacity: the size is reported, only capacity bytes copied",
     bufferReply(0, "abcdefghijkl", 3), 0, "abcdefgh........", 12, 3},
    {"any non-zero presence value carries bytes", Wire().ret().i32(1).i32(2).i32(7).raw("ok").i32(4), 1,
     "ok..............", 2, 4},
    {"cut after the result", Wire().ret().i32(0), 23, kUntouched, 1234, 41},
    {"cut inside the bytes", Wire().ret().i32(0).i32(10).i32(1).raw("abc"), 23, kUntouched, 1234, 41},
    {"cut before the status", Wire().ret().i32(0).i32(3).i32(1).raw("abc"), 23, kUntouched, 1234, 41},
    {"a size no message can hold", Wire().ret().i32(0).u32(0xFFFFFFFF).i32(1).raw("abc").i32(5), 23,
     kUntouched, 1234, 41},
};

TEST_F(BufferServiceTest, RepliesAreCheckedWholeBeforeAnyOutputIsWritten) {
  for (const ReplyCase& c : kReplies) {
    SCOPED_TRACE(c.what);
    mainHost.queue("GetParameters", answerWith(c.reply));
    BufferOutputs out;
    uint32_t result = 99;
    asModule([&] { result = context->GetParameters(kHandle, out.buffer, 8, &out.size, &out.status); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.text(), c.buffer);
    EXPECT_EQ(out.size, c.size);
    EXPECT_EQ(out.status, c.status);
  }
}

TEST_F(BufferServiceTest, ANullSizeOrStatusPointerIsAccepted) {
  mainHost.queue("GetDataModel", answerWith(bufferReply(0, "abc", 6)));
  mainHost.queue("GetDataModel", answerWith(bufferReply(0, "xyz", 6)));
  BufferOutputs out;
  uint32_t results[2] = {99, 99};
  asModule([&] {
    results[0] = context->GetDataModel(kHandle, out.buffer, 16, nullptr, &out.status);
    results[1] = context->GetDataModel(kHandle, out.buffer + 8, 8, &out.size, nullptr);
  });
  EXPECT_EQ(results[0], 0u);
  EXPECT_EQ(results[1], 0u);
  EXPECT_EQ(out.text(), "abc.....xyz.....");
  EXPECT_EQ(out.status, 6);
  EXPECT_EQ(out.size, 3u);
  // Without a status pointer the request carries 0.
  EXPECT_EQ(mainHost.received("GetDataModel")[1].bytes,
            Bytes(Wire().request("GetDataModel", kHandle).i32(8).i32(0)));
}

TEST_F(BufferServiceTest, AFailedChannelReturns23AndLeavesEveryOutputAsItWas) {
  mainHost.queue("GetSQLGeneration", dropReply());
  mainHost.queue("GetFilePath", dropReply());
  mainHost.queue("GetSQLGeneration", answerWith(bufferReply(0, "select", 1)));
  BufferOutputs first;
  BufferOutputs second;
  BufferOutputs after;
  uint32_t results[3] = {};
  asModule([&] {
    results[0] = context->GetSQLGeneration(kHandle, first.buffer, 16, &first.size, &first.status);
    results[1] = context->GetFilePath(kHandle, "in", second.buffer, 16, &second.size, &second.status);
    // The channel itself carries on once the host answers again.
    results[2] = context->GetSQLGeneration(kHandle, after.buffer, 16, &after.size, &after.status);
  });
  EXPECT_EQ(results[0], 23u);
  EXPECT_EQ(results[1], 23u);
  for (const BufferOutputs* out : {&first, &second}) {
    EXPECT_EQ(out->text(), kUntouched);
    EXPECT_EQ(out->size, 1234u);
    EXPECT_EQ(out->status, 41);
  }
  EXPECT_EQ(results[2], 0u);
  EXPECT_EQ(after.text(), "select..........");
}

// The function raises the exception, and the flag says whether it should come back as a
// RemoteException.
struct EscapingFailureCase {
  const char* what;
  void (*raise)();
  bool isTransportFailure;
};

constexpr EscapingFailureCase kEscapingFailures[] = {
    {"a transport failure",
     [] { throw Remote::RemoteException(Remote::RemoteException::kReleasingSemaphore, "test"); }, true},
    {"any other exception", [] { throw std::runtime_error("nested handler failed"); }, false},
};

TEST_F(BufferServiceTest, AFailureInsideTheNestedCallIsKeptForTheDispatcherNotThrownAtTheModule) {
  for (const EscapingFailureCase& c : kEscapingFailures) {
    SCOPED_TRACE(c.what);
    // Instead of replying, the host calls back; serving that call raises.
    module.on("raise", c.raise);
    mainHost.queue("GetParameters", answerWith(Wire().request("raise", 0)));
    BufferOutputs out;
    uint32_t result = 0;
    bool pending = false;
    bool raisedAgain = false;
    bool wasTransportFailure = false;
    asModule([&] {
      result = context->GetParameters(kHandle, out.buffer, 16, &out.size, &out.status);
      pending = Remote::TransportFailure::pending();
      try {
        Remote::TransportFailure::rethrowIfAny();
      } catch (const Remote::RemoteException& failure) {
        raisedAgain = true;
        wasTransportFailure = failure.detail() == "test";
      } catch (const std::runtime_error&) {
        raisedAgain = true;
      }
    });
    EXPECT_EQ(result, 23u);
    EXPECT_EQ(out.text(), kUntouched);
    EXPECT_EQ(out.size, 1234u);
    EXPECT_EQ(out.status, 41);
    EXPECT_TRUE(pending);
    EXPECT_TRUE(raisedAgain);
    EXPECT_EQ(wasTransportFailure, c.isTransportFailure);
  }
}

TEST_F(BufferServiceTest, NestedServiceCallsCompleteBeforeTheOuterReplyIsRead) {
  BufferOutputs inner;
  uint32_t innerResult = 99;
  module.on("inner", [&] {
    innerResult = host->GetHostInformation(kHandle, inner.buffer, 16, &inner.size, &inner.status);
  });
  // The host answers GetParameters only after calling back into the remote, whose handler makes a
  // service call of its own over the same call buffer.
  mainHost.queue("GetParameters", callBackFirst("inner", bufferReply(0, "outer", 2)));
  mainHost.queue("GetHostInformation", answerWith(bufferReply(0, "inner", 1)));
  BufferOutputs outer;
  uint32_t outerResult = 99;
  asModule(
      [&] { outerResult = context->GetParameters(kHandle, outer.buffer, 16, &outer.size, &outer.status); });
  EXPECT_EQ(innerResult, 0u);
  EXPECT_EQ(inner.text(), "inner...........");
  EXPECT_EQ(outerResult, 0u);
  EXPECT_EQ(outer.text(), "outer...........");
  EXPECT_EQ(outer.status, 2);
}

TEST_F(BufferServiceTest, APasswordLeavesNoCopyInTheCallBuffer) {
  const std::string secret = "correct-horse-battery";
  const std::string path = "/data/input/orders.csv";
  mainHost.queue("GetPassword", answerWith(Wire().ret().i32(0).str("db").i32(21).i32(1).raw(secret).i32(0)));
  mainHost.queue("GetFilePath", answerWith(Wire().ret().i32(0).str("in").i32(22).i32(1).raw(path).i32(0)));
  char password[32] = {};
  char file[32] = {};
  bool secretInCallBuffer = true;
  bool pathInCallBuffer = false;
  const auto holds = [this](const std::string& text) {
    const Remote::RemoteCall& call = process->mainCall();
    const auto* begin = call.data();
    return std::search(begin, begin + call.capacity(), text.begin(), text.end()) != begin + call.capacity();
  };
  asModule([&] {
    uint32_t size = 0;
    int32_t status = 0;
    context->GetPassword(kHandle, "db", password, sizeof password, &size, &status);
    secretInCallBuffer = holds(secret);
    context->GetFilePath(kHandle, "in", file, sizeof file, &size, &status);
    // The same search finds what is not a secret: the check above can see a copy.
    pathInCallBuffer = holds(path);
  });
  EXPECT_EQ(std::string(password), secret);
  EXPECT_FALSE(secretInCallBuffer);
  EXPECT_EQ(std::string(file), path);
  EXPECT_TRUE(pathInCallBuffer);
}

TEST_F(BufferServiceTest, TraceSendsItsTextWithoutStatusAndReturnsWhetherOrNotTheHostAnswers) {
  mainHost.queue("Trace", answerWith(Wire().ret().i32(0).str("ignored")));
  mainHost.queue("Trace", dropReply());
  mainHost.queue("GetParameters", answerWith(bufferReply(0, "still", 0)));
  BufferOutputs out;
  uint32_t result = 99;
  asModule([&] {
    host->Trace(kHandle, "step 1");
    host->Trace(kOtherHandle, "step 2");
    result = context->GetParameters(kHandle, out.buffer, 16, &out.size, &out.status);
  });
  const auto traces = mainHost.received("Trace");
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].bytes, Bytes(Wire().request("Trace", kHandle).str("step 1")));
  EXPECT_EQ(traces[1].bytes, Bytes(Wire().request("Trace", kOtherHandle).str("step 2")));
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(out.text(), "still...........");
}

}  // namespace
