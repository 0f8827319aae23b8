// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The generic serving step on a bare call buffer: arguments read in request order, the operation run
// once, the reply written as the result and every argument again, nothing run for a request cut
// short, and the step's own memory released whatever leaves the operation.

#include "dispatch/call_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "process/transport_failure.h"
#include "protocol/argument_kinds.h"
#include "support/wire.h"
#include "transport/remote_exception.h"

namespace {

using Remote::BufferArg;
using Remote::Flag;
using Remote::Int;
using Remote::RemoteCall;
using Remote::Status;
using Remote::Text;
using Remote::Uint;
using vorn::test::Bytes;
using vorn::test::Wire;

// Counts the runs of an operation. A test can then tell a request that was served once from one
// that was refused before its operation started.
struct Target {
  int calls = 0;
};

// Messages of the test's own, in the shape of the catalogue's calls.
template <typename... Kinds>
using OnMain = Remote::calls::OnMain<Kinds...>;
struct Plain : OnMain<Int, Uint, Text, Flag, Status> {
  static constexpr char name[] = "plain";
};
struct Buffer : OnMain<Remote::BufferKind, Status> {
  static constexpr char name[] = "buffer";
};
struct Cut : OnMain<Text, Status> {
  static constexpr char name[] = "cut";
};
struct StatusOnly : OnMain<Status> {
  static constexpr char name[] = "status";
};

class CallDescriptionTest : public ::testing::Test {
 protected:
  // Puts `request` into the call buffer as a received message and reads its name and handler number,
  // as the serve loop does before it hands the request on.
  void receive(const Bytes& request) {
    // The order matters: the message is loaded, reading restarts at its beginning, and then the
    // name and number are consumed. This leaves the read position on the first argument, where
    // serve() is expected to start.
    call_.dataReceived(request.data(), static_cast<uint32_t>(request.size()));
    call_.reset();
    call_.readString();
    call_.readInt();
  }

  // Copies the whole message, so a comparison also catches surplus bytes after the last argument.
  Bytes reply() const { return Bytes(call_.data(), call_.data() + call_.length()); }

  RemoteCall call_;
  Target target_;
};

TEST_F(CallDescriptionTest, EchoesEveryPlainArgumentAfterTheResultInRequestOrder) {
  const auto sut = Remote::describeCall<Plain, Target>(
      [](Target& target, Int& handle, Uint& count, Text& text, Flag& flag, Status& status) {
        ++target.calls;
        EXPECT_EQ(handle.value, -3);
        EXPECT_EQ(count.value, 0xFFFFFFFEu);
        EXPECT_EQ(text.value, "abc");
        EXPECT_TRUE(flag.value);
        EXPECT_EQ(status.value, 4);
        status.value = 9;
        flag.value = false;
        return uint32_t{5};
      });
  receive(Wire().request("plain", 0).i32(-3).u32(0xFFFFFFFEu).str("abc").flag(true).i32(4));

  ASSERT_TRUE(sut->serve(target_, call_));

  EXPECT_EQ(reply(), Wire().reply(5).i32(-3).u32(0xFFFFFFFEu).str("abc").flag(false).i32(9).bytes());
  EXPECT_EQ(target_.calls, 1);
  EXPECT_STREQ(sut->name(), "plain");
}

TEST_F(CallDescriptionTest, SendsTheBufferBytesOnlyWithResultZero) {
  struct Case {
    uint32_t result;
    bool bytesTravel;
  };
  constexpr Case kCases[] = {{0, true}, {1, false}, {24, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.result);
    const uint32_t result = c.result;
    const auto sut = Remote::describeCall<Buffer, Target>([result](Target&, BufferArg& buffer, Status&) {
      EXPECT_EQ(buffer.capacity, 100u);
      std::memcpy(buffer.data, "hello", 5);
      buffer.sizeVariable() = 5;
      return result;
    });
    receive(Wire().request("buffer", 0).u32(100).i32(0));

    ASSERT_TRUE(sut->serve(target_, call_));

    Wire expected;
    expected.reply(c.result).u32(5).i32(c.bytesTravel ? 1 : 0);
    if (c.bytesTravel) expected.raw("hello");
    EXPECT_EQ(reply(), expected.i32(0).bytes());
  }
}

TEST_F(CallDescriptionTest, GivesTheOperationNoBufferForCapacityZero) {
  const auto sut = Remote::describeCall<Buffer, Target>([](Target&, BufferArg& buffer, Status&) {
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0u);
    return uint32_t{0};
  });
  receive(Wire().request("buffer", 0).u32(0).i32(0));

  ASSERT_TRUE(sut->serve(target_, call_));

  EXPECT_EQ(reply(), Wire().reply(0).u32(0).i32(1).i32(0).bytes());
}

TEST_F(CallDescriptionTest, RunsNothingAndWritesNothingForARequestCutShort) {
  const auto sut = Remote::describeCall<Cut, Target>([](Target& target, Text&, Status&) {
    ++target.calls;
    return uint32_t{0};
  });
  // A string that claims more bytes than the message holds, and no status.
  receive(Wire().request("cut", 0).u32(50).raw("ab"));

  EXPECT_FALSE(sut->serve(target_, call_));
  EXPECT_EQ(target_.calls, 0);
  EXPECT_EQ(call_.length(), 0);
}

TEST_F(CallDescriptionTest, ReleasesTheArgumentsWhenTheOperationThrows) {
  const auto sut = Remote::describeCall<Buffer, Target>([](Target&, BufferArg& buffer, Status&) {
    EXPECT_NE(buffer.data, nullptr);
    throw std::runtime_error("module failed");
    return uint32_t{0};
  });
  receive(Wire().request("buffer", 0).u32(4096).i32(0));

  // The leak check of the sanitizer build proves the block was freed.
  EXPECT_THROW(sut->serve(target_, call_), std::runtime_error);
  EXPECT_EQ(call_.length(), 0);
}

TEST_F(CallDescriptionTest, RaisesATransportFailureKeptDuringTheOperationBeforeAnyReply) {
  const auto sut = Remote::describeCall<StatusOnly, Target>([](Target&, Status&) {
    Remote::TransportFailure::store(
        Remote::RemoteException(Remote::RemoteException::kReleasingSemaphore, "peer gone"));
    return uint32_t{23};
  });
  receive(Wire().request("status", 0).i32(0));

  EXPECT_THROW(sut->serve(target_, call_), Remote::RemoteException);
  EXPECT_FALSE(Remote::TransportFailure::pending());
  EXPECT_EQ(call_.length(), 0);
}

}  // namespace
