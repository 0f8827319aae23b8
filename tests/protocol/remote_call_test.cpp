// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/remote_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/wire_constants.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes written(const Remote::RemoteCall& call) { return Bytes(call.data(), call.data() + call.length()); }

void receive(Remote::RemoteCall& call, const Bytes& message) {
  call.dataReceived(message.data(), static_cast<uint32_t>(message.size()));
}

// The little-endian length 6, then the six letters with no terminator: 4 + 6 = 10 bytes.
const Bytes kReturnBytes = {0x06, 0, 0, 0, 'r', 'e', 't', 'u', 'r', 'n'};

TEST(RemoteCallTest, StartReplyWritesTheTenBytesOfReturn) {
  Remote::RemoteCall sut;
  sut.startReply();
  EXPECT_EQ(sut.length(), 10);
  EXPECT_EQ(written(sut), kReturnBytes);
}

// The name is written like any string, length first, and the number follows as four bytes, low
// byte first: -2 is 0xFFFFFFFE, hence FE FF FF FF.
TEST(RemoteCallTest, StartRequestWritesNameAndHandlerNumber) {
  Remote::RemoteCall sut;
  sut.startRequest("Trace", -2);
  EXPECT_EQ(written(sut), (Bytes{5, 0, 0, 0, 'T', 'r', 'a', 'c', 'e', 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(RemoteCallTest, FieldsAreWrittenLittleEndianAndPackedBackToBack) {
  Remote::RemoteCall sut;
  sut.writeInt(0x01020304);
  sut.writeFlag(true);
  sut.writeFlag(false);
  sut.writeString("");
  // The explicit size 4 keeps the NUL inside the std::string. The field still ends before it:
  // length 2, then a and b. In all 4 + 1 + 1 + 4 + 6 + 3 = 19 bytes.
  sut.writeString(std::string("ab\0c", 4));
  sut.writeBytes("xyz", 3);
  EXPECT_EQ(written(sut), (Bytes{4, 3, 2, 1, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'x', 'y', 'z'}));
  EXPECT_EQ(sut.length(), 19);
  EXPECT_EQ(sut.writePosition(), 19u);
}

// The length 5 covers a, b, NUL, c and d. The result ends at the NUL, but the cursor moves 4 + 5 =
// 9 bytes; stopping after "ab" would make the next readInt() start inside the string.
TEST(RemoteCallTest, ReadStringStopsAtNulButPassesTheWholeField) {
  Remote::RemoteCall sut;
  receive(sut, Bytes{5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 7, 0, 0, 0});
  EXPECT_EQ(sut.readString(), "ab");
  EXPECT_EQ(sut.readPosition(), 9u);
  EXPECT_EQ(sut.readInt(), 7);
  EXPECT_FALSE(sut.readFailed());
}

// The bytes 2 and 0xFF read as false without failing the message, so a flag byte is compared with
// 1 and not with 0.
TEST(RemoteCallTest, FlagIsTrueOnlyForOne) {
  Remote::RemoteCall sut;
  receive(sut, Bytes{0, 1, 2, 0xFF});
  EXPECT_FALSE(sut.readFlag());
  EXPECT_TRUE(sut.readFlag());
  EXPECT_FALSE(sut.readFlag());
  EXPECT_FALSE(sut.readFlag());
  EXPECT_FALSE(sut.readFailed());
}

TEST(RemoteCallTest, EmptyStringReadsAsEmptyAndAdvancesFour) {
  Remote::RemoteCall sut;
  receive(sut, Bytes{0, 0, 0, 0});
  EXPECT_EQ(sut.readString(), "");
  EXPECT_EQ(sut.readPosition(), 4u);
}

// length() belongs to the writing side and receivedLength() to the reading side. Receiving drops
// the int written before and moves both cursors back to 0.
TEST(RemoteCallTest, DataReceivedLeavesLengthZeroAndCursorsAtTheStart) {
  Remote::RemoteCall sut;
  sut.writeInt(99);
  receive(sut, Bytes{1, 0, 0, 0});
  EXPECT_EQ(sut.length(), 0);
  EXPECT_EQ(sut.readPosition(), 0u);
  EXPECT_EQ(sut.writePosition(), 0u);
  EXPECT_EQ(sut.receivedLength(), 4u);
}

// reset() rewinds the read cursor but keeps the received length as the limit for reads, so the
// same string can be read a second time.
TEST(RemoteCallTest, ResetKeepsTheReceivedMessageReadable) {
  Remote::RemoteCall sut;
  receive(sut, Bytes{3, 0, 0, 0, 'a', 'b', 'c'});
  EXPECT_EQ(sut.readString(), "abc");
  sut.reset();
  EXPECT_EQ(sut.readString(), "abc");
}

TEST(RemoteCallTest, BlockGrowsToExactlyALargerMessageAndNeverShrinks) {
  Remote::RemoteCall sut;
  EXPECT_EQ(sut.capacity(), Remote::kInitialCallBufferSize);
  // One byte more than the first block holds. The marked first and last bytes show that the copy
  // reached both ends of the grown block.
  Bytes big(Remote::kInitialCallBufferSize + 1, 0x5A);
  big[0] = 1;
  big.back() = 0x77;
  receive(sut, big);
  EXPECT_EQ(sut.capacity(), Remote::kInitialCallBufferSize + 1);
  EXPECT_EQ(sut.data()[0], 1);
  EXPECT_EQ(sut.data()[Remote::kInitialCallBufferSize], 0x77);
  receive(sut, Bytes(10, 1));
  EXPECT_EQ(sut.capacity(), Remote::kInitialCallBufferSize + 1);
}

TEST(RemoteCallTest, MessageOfExactlyTheCapacityKeepsTheBlock) {
  Remote::RemoteCall sut;
  // An unchanged address shows that the block was not replaced: growth begins at one byte more
  // than the capacity, not at the capacity itself.
  const unsigned char* before = sut.data();
  receive(sut, Bytes(Remote::kInitialCallBufferSize, 3));
  EXPECT_EQ(sut.data(), before);
  EXPECT_EQ(sut.capacity(), Remote::kInitialCallBufferSize);
}

TEST(RemoteCallTest, WritesPastTheBlockGrowItAndKeepWhatWasWritten) {
  Remote::RemoteCall sut;
  sut.startReply();
  Bytes payload(Remote::kInitialCallBufferSize * 2 + 5);
  // The values repeat only every 256 bytes, so bytes shifted or lost while the block grows show up
  // in the comparison below.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i * 7);
  sut.writeBytes(payload.data(), static_cast<uint32_t>(payload.size()));
  sut.writeInt(42);
  // The message is 10 bytes of "return", the payload and a 4-byte int, hence the 14.
  ASSERT_GE(sut.capacity(), payload.size() + 14);
  const Bytes out = written(sut);
  ASSERT_EQ(out.size(), payload.size() + 14);
  EXPECT_TRUE(std::equal(kReturnBytes.begin(), kReturnBytes.end(), out.begin()));
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin() + 10));
  // The low byte of the int comes first, so 42 stands four bytes before the end.
  EXPECT_EQ(out[out.size() - 4], 42);
}

// Doubling the block is not always enough: a single write may need more than twice what it holds.
// The block must hold all of it right after that write (a later write that grows the block again
// would hide an overrun), with every byte written before and by it in place.
struct GrowthCase {
  const char* what;
  uint32_t before;  // bytes written first
  uint32_t write;   // then one write of this many bytes
};

TEST(RemoteCallTest, OneWriteLargerThanTwiceTheBlockGrowsItToHoldTheWholeWrite) {
  constexpr uint32_t kBlock = Remote::kInitialCallBufferSize;
  // The third case shows why the bytes already written count: 10 + 2 * kBlock does not fit in a
  // doubled block, though the write alone would.
  const GrowthCase cases[] = {
      {"one byte past twice the block, from empty", 0, 2 * kBlock + 1},
      {"three times the block, from empty", 0, 3 * kBlock},
      {"twice the block after a few bytes", 10, 2 * kBlock},
      {"a megabyte after a few bytes", 14, 1 << 20},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.what);
    Remote::RemoteCall sut;
    const Bytes first(c.before, 0xA5);
    const Bytes payload = [&] {
      Bytes bytes(c.write);
      // The added i >> 16 changes the pattern every 65536 bytes. Without it i * 13 repeats every
      // 256 bytes, and a misplaced large piece of the megabyte would look right.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13 + (i >> 16));
      return bytes;
    }();
    sut.writeBytes(first.data(), c.before);
    sut.writeBytes(payload.data(), c.write);
    // The capacity is checked before written() copies the message, because that copy would itself
    // read past a block that is too small.
    ASSERT_GE(sut.capacity(), sut.writePosition());
    ASSERT_EQ(sut.writePosition(), c.before + c.write);
    const Bytes out = written(sut);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin() + c.before));
  }
}

// Each message is cut short somewhere; reading the fields it should hold must flag the failure and
// never touch a byte past what was received. A long leading string makes the block exactly as large
// as the message, so asan sees any byte read beyond it.
struct TruncatedCase {
  const char* what;
  Bytes tail;
};

TEST(RemoteCallTest, ReadsNeverLeaveTheReceivedMessage) {
  // Each tail fails at another read. With {1, 0, 0, 0, 'x', 7, 0} the string is "x" and the int
  // finds two of its four bytes. A length of 0xFFFFFFFF added to a 32-bit cursor would wrap round
  // to a small number, so the limit check must withstand that.
  const TruncatedCase cases[] = {
      {"string length cut", {1, 0}},
      {"string longer than the message", {200, 0, 0, 0, 'a', 'b'}},
      {"string length near 2^32", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
      {"int cut after a string", {1, 0, 0, 0, 'x', 7, 0}},
      {"flag missing after an int", {1, 0, 0, 0, 'x', 0, 0, 0, 0}},
  };
  const uint32_t padding = Remote::kInitialCallBufferSize;
  for (const TruncatedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The length of the leading string, low byte first. The top byte is fixed at 0, so this holds
    // only while the initial block size is below 2^24.
    Bytes message = {static_cast<unsigned char>(padding), static_cast<unsigned char>(padding >> 8),
                     static_cast<unsigned char>(padding >> 16), 0};
    message.resize(4 + padding, 'p');
    message.insert(message.end(), c.tail.begin(), c.tail.end());
    Remote::RemoteCall sut;
    receive(sut, message);
    // If the block were larger than the message, a read past the end would stay inside it and go
    // unnoticed.
    ASSERT_EQ(sut.capacity(), message.size());
    ASSERT_EQ(sut.readString().size(), padding);
    // The same reads run for each case, also after one has failed, so the later ones show that
    // they do not move past the end either.
    sut.readString();
    sut.readInt();
    sut.readFlag();
    char sink[8];
    sut.readBytes(sink, sizeof sink);
    EXPECT_TRUE(sut.readFailed());
    EXPECT_LE(sut.readPosition(), message.size());
  }
}

// A block's entries written and read as one field each, in the wire form that the flag, length
// and bytes fields make: both directions, every kind of entry, and every place a message can end.
TEST(RemoteCallTest, EntriesTravelInTheWireFormOfFlagLengthAndBytes) {
  Remote::RemoteCall sut;
  const unsigned char abc[] = {'a', 'b', 'c'};
  sut.writeEntry(true, abc, 3);  // null: the bytes are not written
  sut.writeEntry(false, nullptr, 0);
  sut.writeEntry(false, abc, 3);
  const Bytes wire = {1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(written(sut), wire);

  struct ReadCase {
    const char* what;
    Bytes message;
    bool read;  // readEntry() succeeds
    bool null;
    std::string bytes;
  };
  const ReadCase cases[] = {
      {"null", {1}, true, true, ""},
      {"empty value", {0, 0, 0, 0, 0}, true, false, ""},
      {"value", {0, 2, 0, 0, 0, 'x', 'y'}, true, false, "xy"},
      {"a flag of 2 is a value, as readFlag() reads it", {2, 1, 0, 0, 0, 'z'}, true, false, "z"},
      {"nothing", {}, false, false, ""},
      {"cut in the length", {0, 2, 0}, false, false, ""},
      {"cut in the bytes", {0, 3, 0, 0, 0, 'x', 'y'}, false, false, ""},
      {"length near 2^32", {0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}, false, false, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Remote::RemoteCall reader;
    receive(reader, c.message);
    const unsigned char* bytes = abc;
    uint32_t n = 99;
    EXPECT_EQ(reader.readEntry(bytes, n), c.read);
    EXPECT_EQ(reader.readFailed(), !c.read);
    EXPECT_LE(reader.readPosition(), c.message.size());
    if (!c.read) continue;
    EXPECT_EQ(bytes == nullptr, c.null);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), bytes == nullptr ? 0 : n), c.bytes);
    EXPECT_EQ(n, c.bytes.size());
    EXPECT_EQ(reader.remaining(), 0u) << "the entry is passed whole";
  }
}

// Entries write what the three fields would, also where the block grows under them or the message
// before was pinned (the entries then go to another block, as any write does).
TEST(RemoteCallTest, EntriesWriteWhatTheirThreeFieldsWouldAcrossGrowthAndPins) {
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned ? "after a pinned message" : "in a fresh call buffer");
    Remote::RemoteCall entries, fields;
    const Bytes received = {1, 0, 0, 0, 'x'};
    const unsigned char* view = nullptr;  // into the message `entries` holds
    for (Remote::RemoteCall* call : {&entries, &fields}) {
      receive(*call, received);
      if (call == &entries) view = call->readView(5);
      if (pinned) {
        call->pinMessage();  // the entries are the first bytes written after it
      } else {
        call->startReply();
      }
    }
    std::string value;
    // Well past the initial block, with values of every length from 0 to 40 and some nulls.
    for (uint32_t i = 0; i < 20000; ++i) {
      value.assign(i % 41, static_cast<char>('a' + i % 26));
      const bool isNull = i % 7 == 3;
      const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
      const auto n = static_cast<uint32_t>(value.size());
      entries.writeEntry(isNull, bytes, n);
      fields.writeFlag(isNull);
      if (!isNull) {
        fields.writeUint(n);
        fields.writeBytes(bytes, n);
      }
    }
    ASSERT_GT(entries.capacity(), Remote::kInitialCallBufferSize);
    EXPECT_EQ(written(entries), written(fields));
    if (pinned) {
      EXPECT_EQ(Bytes(view, view + 5), received) << "the pinned message was written over";
    }
  }
}

TEST(RemoteCallTest, AFailedReadYieldsZeroAndStaysFailedUntilReset) {
  Remote::RemoteCall sut;
  // One whole int and two bytes of a second, so the second readInt() fails.
  receive(sut, Bytes{9, 0, 0, 0, 1, 2});
  EXPECT_EQ(sut.readInt(), 9);
  EXPECT_EQ(sut.readInt(), 0);
  EXPECT_TRUE(sut.readFailed());
  // A view of zero bytes would fit anywhere; it is null here because the earlier failure still
  // stands.
  EXPECT_EQ(sut.readView(0), nullptr);
  sut.reset();
  EXPECT_FALSE(sut.readFailed());
  EXPECT_EQ(sut.readInt(), 9);
}

// Ten written bytes replace the 40 received ones as the limit for reads. After "return" the cursor
// is at 10, and readInt() must fail instead of returning old bytes from the longer message.
TEST(RemoteCallTest, ReadingAfterWritingStaysInsideTheWrittenMessage) {
  Remote::RemoteCall sut;
  Bytes longer(40, 1);
  receive(sut, longer);
  sut.startReply();
  sut.reset();
  EXPECT_EQ(sut.readString(), "return");
  sut.readInt();
  EXPECT_TRUE(sut.readFailed());
}

}  // namespace
