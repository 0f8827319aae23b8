// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Where the call buffer keeps its bytes: messages assembled by a real connector straight in the
// call buffer, a pinned message that stays where it is while later messages are written and
// received elsewhere, texts read in place, and the scratch block a callee's reply buffer reuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/argument_kinds.h"
#include "protocol/buffer_arg.h"
#include "protocol/remote_call.h"
#include "protocol/wire_constants.h"
#include "support/watchdog.h"
#include "transport/shared_memory_connector.h"
#include "transport/shm_test_objects.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Role = Remote::SharedMemoryConnector::Role;

Bytes patterned(size_t n, unsigned seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed + (i >> 12));
  return bytes;
}

class Recorder : public Remote::ConnectorListener {
 public:
  void dataReceived(const unsigned char* bytes, uint32_t n) override {
    messages.emplace_back(bytes, bytes + n);
  }
  std::vector<Bytes> messages;
};

// A request as a dispatcher reads it: a name, then the given texts, then a status.
void receiveTexts(Remote::RemoteCall& call, const std::vector<std::string>& texts) {
  Remote::RemoteCall out;
  out.startRequest("call", 0);
  for (const std::string& text : texts) out.writeString(text);
  out.writeInt(7);
  call.dataReceived(out.data(), static_cast<uint32_t>(out.length()));
  call.reset();
  call.readString();
  call.readInt();
}

// The host end sends, the remote end assembles in a RemoteCall and, beside it, a plain listener.
// Chunks of 100 bytes; lengths around chunk bounds, past the call buffer's first block, and a short
// one after the long ones.
TEST(CallStorageTest, AConnectorAssemblesEachMessageWholeInTheCallBuffer) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  const std::string base = vorn::test::testBaseName();
  Remote::SharedMemoryConnector host(base, "main", Role::Host, 112);
  Remote::SharedMemoryConnector remote(base, "main", Role::Remote);
  Remote::RemoteCall sut;
  Recorder other;
  remote.addListener(sut);
  remote.addListener(other);
  const size_t lengths[] = {1, 100, 101, 250, Remote::kInitialCallBufferSize + 321, 3 * 100000 + 7, 42};
  // As calls go: the next message only after the answer to the last one.
  Recorder answers;
  host.addListener(answers);
  std::thread sender([&] {
    unsigned seed = 0;
    for (const size_t n : lengths) {
      const Bytes message = patterned(n, seed++);
      if (!host.send(message.data(), static_cast<uint32_t>(n)) || !host.receive()) return;
    }
  });
  unsigned seed = 0;
  for (const size_t n : lengths) {
    SCOPED_TRACE(n);
    const Bytes expected = patterned(n, seed++);
    ASSERT_TRUE(remote.receive());
    ASSERT_EQ(sut.receivedLength(), n);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sut.data())) << "the call buffer's message";
    EXPECT_EQ(other.messages.back(), expected) << "the other listener's";
    EXPECT_GE(sut.capacity(), n);
    const unsigned char answer = 1;
    ASSERT_TRUE(remote.send(&answer, 1));
  }
  sender.join();
}

TEST(CallStorageTest, APinnedMessageStaysWhileLaterMessagesGoElsewhereAndItsBlockIsUsedAgain) {
  Remote::RemoteCall sut;
  receiveTexts(sut, {"first request"});
  const unsigned char* pinnedBlock = sut.data();
  const uint32_t pin = sut.pinMessage();

  // A service request and its reply while the pin holds: neither lands on the pinned bytes.
  sut.startRequest("GetParameters", 8);
  sut.writeInt(1);
  EXPECT_NE(sut.data(), pinnedBlock);
  const Bytes reply = patterned(Remote::kInitialCallBufferSize * 2, 3);
  sut.dataReceived(reply.data(), static_cast<uint32_t>(reply.size()));
  EXPECT_TRUE(std::equal(reply.begin(), reply.end(), sut.data()));
  EXPECT_NE(sut.data(), pinnedBlock);
  EXPECT_EQ(std::memcmp(pinnedBlock + 16, "first request", 13), 0) << "the pinned message is untouched";

  // Unpinned, the block is the spare that the next switch takes.
  sut.unpinMessage(pin);
  const unsigned char* second = sut.data();
  const uint32_t again = sut.pinMessage();
  sut.startReply();
  EXPECT_EQ(sut.data(), pinnedBlock) << "two blocks take turns";
  sut.unpinMessage(again);
  sut.startReply();
  EXPECT_EQ(sut.data(), pinnedBlock) << "no switch without a pin";
  EXPECT_NE(second, pinnedBlock);
}

TEST(CallStorageTest, PinsOfOneMessageAddUpAndNestedPinsOfOthersAreDroppedInAnyOrder) {
  Remote::RemoteCall sut;
  receiveTexts(sut, {"outer"});
  const unsigned char* outer = sut.data();
  const uint32_t first = sut.pinMessage();
  const uint32_t second = sut.pinMessage();
  receiveTexts(sut, {"inner"});
  const unsigned char* inner = sut.data();
  const uint32_t innerPin = sut.pinMessage();
  sut.startReply();  // a third block: both others are pinned
  EXPECT_NE(sut.data(), outer);
  EXPECT_NE(sut.data(), inner);

  sut.unpinMessage(first);
  sut.unpinMessage(innerPin);
  EXPECT_EQ(std::memcmp(outer + 16, "outer", 5), 0) << "one pin of the outer message still holds";
  const unsigned char* third = sut.data();
  sut.unpinMessage(second);
  const uint32_t pin = sut.pinMessage();
  sut.startReply();
  EXPECT_NE(sut.data(), third);
  sut.unpinMessage(pin);
}

TEST(CallStorageTest, TextsReadInPlaceEndWithANulAndPinTheMessageUntilTheyGo) {
  Remote::RemoteCall sut;
  receiveTexts(sut, {"abc", std::string("de\0f", 4), ""});
  const unsigned char* block = sut.data();
  {
    Remote::TextView texts[3];
    for (Remote::TextView& text : texts) Remote::readArgument(sut, text);
    EXPECT_EQ(sut.readInt(), 7);
    ASSERT_FALSE(sut.readFailed());
    for (Remote::TextView& text : texts) Remote::holdArgument(sut, text);
    EXPECT_STREQ(texts[0].c_str(), "abc");
    EXPECT_EQ(texts[0].size(), 3u);
    EXPECT_STREQ(texts[1].c_str(), "de") << "a text ends at its first NUL";
    EXPECT_EQ(texts[1].size(), 2u);
    EXPECT_STREQ(texts[2].c_str(), "");
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(texts[0].c_str()), block + 16) << "not copied";

    // The reply echoes them, written in another block while they are read from the pinned one.
    sut.startReply();
    EXPECT_NE(sut.data(), block);
    for (const Remote::TextView& text : texts) Remote::writeArgument(sut, text);
    Remote::RemoteCall echo;
    echo.dataReceived(sut.data(), static_cast<uint32_t>(sut.length()));
    echo.reset();
    EXPECT_EQ(echo.readString(), "return");
    EXPECT_EQ(echo.readString(), "abc");
    EXPECT_EQ(echo.readString(), "de");
    EXPECT_EQ(echo.readString(), "");
    EXPECT_EQ(echo.remaining(), 0u);
  }
  // With the texts gone, so is the pin: the next switch takes the spare, not a third block.
  const unsigned char* replyBlock = sut.data();
  const uint32_t pin = sut.pinMessage();
  sut.startReply();
  EXPECT_EQ(sut.data(), block);
  sut.unpinMessage(pin);
  EXPECT_NE(replyBlock, block);
}

TEST(CallStorageTest, ATextThatEndsTheMessageIsCopied) {
  Remote::RemoteCall out;
  out.writeString("last");
  Remote::RemoteCall sut;
  sut.dataReceived(out.data(), static_cast<uint32_t>(out.length()));
  sut.reset();
  Remote::TextView text;
  Remote::readArgument(sut, text);
  Remote::holdArgument(sut, text);
  EXPECT_STREQ(text.c_str(), "last");
  EXPECT_NE(reinterpret_cast<const unsigned char*>(text.c_str()), sut.data() + 4);
  sut.startReply();
  EXPECT_EQ(std::memcmp(sut.data() + 4, "return", 6), 0) << "nothing was pinned";
}

TEST(CallStorageTest, ACalleeBufferTakesTheScratchBlockAgainWhenItIsLargeEnough) {
  struct Step {
    uint32_t capacity;
    bool sameBlock;  // as the one before
  };
  const Step steps[] = {{4096, false}, {4096, true}, {100, true}, {1 << 20, false}, {4096, true}};
  Remote::RemoteCall call;
  const char* before = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.capacity);
    Remote::RemoteCall request;
    request.writeUint(step.capacity);
    call.dataReceived(request.data(), static_cast<uint32_t>(request.length()));
    call.reset();
    Remote::BufferArg sut = Remote::BufferArg::callee();
    sut.read(call);
    ASSERT_NE(sut.data, nullptr);
    EXPECT_EQ(sut.capacity, step.capacity);
    std::memset(sut.data, 'x', step.capacity);  // all of it is the callee's to write
    if (before != nullptr) {
      EXPECT_EQ(sut.data == before, step.sameBlock);
    }
    before = sut.data;
  }
}

// A callee's buffer may live longer than the call buffer it came from (a test's tuple of arguments
// declared first, say): it is freed then, not handed back to a call buffer that is gone.
TEST(CallStorageTest, ACalleeBufferThatOutlivesItsCallBufferIsFreed) {
  Remote::BufferArg sut = Remote::BufferArg::callee();
  {
    Remote::RemoteCall request;
    request.writeUint(64);
    Remote::RemoteCall call;
    call.dataReceived(request.data(), static_cast<uint32_t>(request.length()));
    call.reset();
    sut.read(call);
    ASSERT_NE(sut.data, nullptr);
  }
  std::memset(sut.data, 'x', 64);
  sut.release();
  EXPECT_EQ(sut.data, nullptr);
}

// A large span goes out from where it lies, between the block's bytes before and after it; asked
// for the message whole, the call buffer joins them, and reading it back reads it whole.
TEST(CallStorageTest, ASpanWrittenInPlaceGoesOutInPartsAndReadsBackWhole) {
  const std::string big(Remote::RemoteCall::kInPlaceBytes + 123, 'b');
  Remote::RemoteCall sut;
  sut.startReply();
  sut.writeUint(5);
  sut.writeStringInPlace(big);
  sut.writeInt(7);
  const Remote::RemoteCall::Parts parts = sut.parts();
  EXPECT_EQ(parts.headLength, 18u) << "return, the integer and the text's length";
  EXPECT_EQ(parts.middle, reinterpret_cast<const unsigned char*>(big.data())) << "not copied";
  EXPECT_EQ(parts.middleLength, big.size());
  EXPECT_EQ(parts.tailLength, 4u);
  EXPECT_EQ(sut.length(), static_cast<int32_t>(18 + big.size() + 4));

  Remote::RemoteCall flat;
  flat.startReply();
  flat.writeUint(5);
  flat.writeString(big);
  flat.writeInt(7);
  EXPECT_TRUE(std::equal(flat.data(), flat.data() + flat.length(), sut.data())) << "joined when asked";
  sut.reset();
  EXPECT_EQ(sut.readString(), "return");
  EXPECT_EQ(sut.readUint(), 5u);
  EXPECT_EQ(sut.readString(), big);
  EXPECT_EQ(sut.readInt(), 7);
  EXPECT_FALSE(sut.readFailed());

  // A short text, and a second span in one message, are copied.
  sut.startReply();
  sut.writeStringInPlace("short");
  EXPECT_EQ(sut.parts().middle, nullptr);
  sut.writeStringInPlace(big);
  sut.writeStringInPlace(big);
  EXPECT_EQ(sut.parts().middleLength, big.size());
  EXPECT_EQ(sut.parts().tailLength, 4 + big.size());
}

// What a span lies in lives until the next message begins: a scratch block, and a pinned message.
TEST(CallStorageTest, ASpanKeepsItsBlockUntilTheNextMessageBegins) {
  Remote::RemoteCall sut;
  Remote::ScratchLease lease = sut.takeScratch(Remote::RemoteCall::kInPlaceBytes);
  unsigned char* scratch = lease.data();
  std::memset(scratch, 's', Remote::RemoteCall::kInPlaceBytes);
  sut.startReply();
  sut.writeInPlace(std::move(lease), Remote::RemoteCall::kInPlaceBytes);
  EXPECT_EQ(sut.parts().middle, scratch);
  EXPECT_NE(sut.takeScratch(16).data(), scratch) << "the span's block is not handed out meanwhile";
  sut.startReply();
  EXPECT_EQ(sut.takeScratch(16).data(), scratch) << "the next message gave it back";

  // The echo of a text read in place holds the text's pin after the text itself is gone: the
  // request's block is not given up before the reply is sent. Once the text is gone a switch to
  // another block would free the smaller of two spare blocks, so the span's bytes are read here
  // (AddressSanitizer sees a freed block).
  const std::string big(Remote::RemoteCall::kInPlaceBytes, 't');
  receiveTexts(sut, {big});
  const unsigned char* request = sut.data();
  {
    Remote::TextView text;
    Remote::readArgument(sut, text);
    Remote::holdArgument(sut, text);
    sut.startReply();
    Remote::writeArgument(sut, text);
  }
  const Remote::RemoteCall::Parts parts = sut.parts();
  ASSERT_EQ(parts.middle, request + 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parts.middle), parts.middleLength), big);
}

// A message in three parts arrives as their concatenation, whatever the chunks' bounds.
TEST(CallStorageTest, AConnectorSendsAMessageInPartsAsOneWhole) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  const std::string base = vorn::test::testBaseName();
  Remote::SharedMemoryConnector host(base, "main", Role::Host, 112);
  Remote::SharedMemoryConnector remote(base, "main", Role::Remote);
  Recorder received;
  remote.addListener(received);
  struct Case {
    uint32_t head, middle, tail;
  };
  const Case cases[] = {{0, 0, 5},   {10, 0, 0}, {50, 60, 70}, {100, 100, 100},
                        {0, 250, 0}, {99, 1, 1}, {1, 1, 99}};
  Recorder answers;
  host.addListener(answers);
  std::thread sender([&] {
    unsigned seed = 0;
    for (const Case& c : cases) {
      const Bytes whole = patterned(c.head + c.middle + c.tail, seed++);
      if (!host.sendParts(whole.data(), c.head, whole.data() + c.head, c.middle,
                          whole.data() + c.head + c.middle, c.tail) ||
          !host.receive()) {
        return;
      }
    }
  });
  unsigned seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.head) + "+" + std::to_string(c.middle) + "+" + std::to_string(c.tail));
    ASSERT_TRUE(remote.receive());
    EXPECT_EQ(received.messages.back(), patterned(c.head + c.middle + c.tail, seed++));
    const unsigned char answer = 1;
    ASSERT_TRUE(remote.send(&answer, 1));
  }
  sender.join();
}

}  // namespace
