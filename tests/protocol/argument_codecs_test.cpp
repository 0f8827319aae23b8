// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/buffer_arg.h"
#include "protocol/remote_call.h"
#include "protocol/row_block.h"
#include "protocol/value_arg.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds messages field by field and hands them to a call buffer as if they had been received.
class CodecTest : public ::testing::Test {
 protected:
  // Returns a copy, so the bytes stay valid when out is reset or written again.
  Bytes written() const { return Bytes(out.data(), out.data() + out.length()); }
  // Moves what `out` holds into `in` as a received message.
  void deliver() {
    // Delivering does not empty out; a test that sends a second message has to reset it first, or
    // the old fields go along.
    const Bytes message = written();
    in.dataReceived(message.data(), static_cast<uint32_t>(message.size()));
  }
  Remote::RemoteCall out;
  Remote::RemoteCall in;
};

// The capacity 256 is 0x100, which in little-endian order is 0, 1, 0, 0. Neither the size nor any
// of the uninitialized data is sent.
TEST_F(CodecTest, CallerBufferPutsOnlyItsCapacityIntoTheRequest) {
  char data[256];
  uint32_t size = 0;
  Remote::BufferArg sut = Remote::BufferArg::caller(data, 256, &size);
  sut.write(out);
  EXPECT_EQ(written(), (Bytes{0, 1, 0, 0}));
}

// One message carries two capacities read in turn: 64 gives an owned block, while 0 leaves data
// null.
TEST_F(CodecTest, CalleeBufferAllocatesTheCapacityAskedFor) {
  out.writeUint(64);
  out.writeUint(0);
  deliver();
  Remote::BufferArg sut = Remote::BufferArg::callee();
  sut.read(in);
  EXPECT_NE(sut.data, nullptr);
  EXPECT_EQ(sut.capacity, 64u);
  EXPECT_TRUE(sut.owned);
  Remote::BufferArg empty = Remote::BufferArg::callee();
  empty.read(in);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.capacity, 0u);
}

// The size is what the callee reports, and may exceed the capacity of 4 that each case asks for.
struct CalleeReplyCase {
  const char* what;
  bool present;
  uint32_t size;
  Bytes expected;
};

TEST_F(CodecTest, CalleeBufferReplyForms) {
  // A reply is the size, a 32-bit presence number and then the bytes, if present. Size 9 with
  // bytes is cut to 4, but without bytes the needed size goes out uncut: 900 is 3 * 256 + 132,
  // hence 0x84, 3.
  const CalleeReplyCase cases[] = {
      {"present with bytes", true, 3, {3, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c'}},
      {"present and empty", true, 0, {0, 0, 0, 0, 1, 0, 0, 0}},
      {"absent sends the size but no bytes", false, 3, {3, 0, 0, 0, 0, 0, 0, 0}},
      {"size above capacity is cut to the capacity", true, 9, {4, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c', 'd'}},
      {"absent with a needed size above capacity keeps it", false, 900, {0x84, 3, 0, 0, 0, 0, 0, 0}},
  };
  for (const CalleeReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    out.writeUint(4);
    deliver();
    Remote::BufferArg sut = Remote::BufferArg::callee();
    sut.read(in);
    std::memcpy(sut.data, "abcd", 4);
    sut.sizeVariable() = c.size;
    sut.present = c.present;
    // Drops the capacity request still in out, so that written() sees the reply alone.
    out.reset();
    sut.write(out);
    EXPECT_EQ(written(), c.expected);
    // The next case must deliver only its capacity, not this reply in front of it.
    out.reset();
  }
}

TEST_F(CodecTest, CallerBufferReadsSizeAndBytes) {
  out.writeUint(3);
  out.writeInt(1);
  out.writeBytes("xyz", 3);
  // A marker after the argument: reading 77 back shows that read() stopped exactly at the
  // argument's end.
  out.writeInt(77);
  deliver();
  char data[8] = "-------";
  uint32_t size = 0;
  Remote::BufferArg sut = Remote::BufferArg::caller(data, 8, &size);
  sut.read(in);
  EXPECT_EQ(size, 3u);
  // Three of the seven dashes are overwritten and no NUL is put after them, so the remaining four
  // still show.
  EXPECT_EQ(std::string(data), "xyz----");
  EXPECT_EQ(in.readInt(), 77);
}

// With no size variable given, the size goes to the argument's own localSize. It may exceed the
// capacity, since no bytes come with it.
TEST_F(CodecTest, CallerBufferWithoutPresenceSetsOnlyTheSize) {
  out.writeUint(5);
  out.writeInt(0);
  deliver();
  char data[4] = "abc";
  Remote::BufferArg sut = Remote::BufferArg::caller(data, 4, nullptr);
  sut.read(in);
  EXPECT_EQ(sut.localSize, 5u);
  EXPECT_STREQ(data, "abc");
}

TEST_F(CodecTest, CallerBufferNeverWritesPastItsCapacity) {
  out.writeUint(6);
  out.writeInt(1);
  out.writeBytes("abcdef", 6);
  out.writeInt(9);
  deliver();
  std::vector<char> data(3, '-');  // exactly the capacity, so asan sees an overrun
  uint32_t size = 0;
  Remote::BufferArg sut = Remote::BufferArg::caller(data.data(), 3, &size);
  sut.read(in);
  // The reported size stays 6 although only 3 bytes fit, so the caller can tell that the text was
  // cut.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
  EXPECT_EQ(in.readInt(), 9);  // the rest of the bytes was passed over
}

// The message claims 10 bytes but holds 3. The size must not be stored before the bytes are known
// to be there, or the caller would see 10 instead of its old 99.
TEST_F(CodecTest, CallerBufferWithBytesMissingChangesNothing) {
  out.writeUint(10);
  out.writeInt(1);
  out.writeBytes("abc", 3);
  deliver();
  char data[16] = "untouched";
  uint32_t size = 99;
  Remote::BufferArg sut = Remote::BufferArg::caller(data, 16, &size);
  sut.read(in);
  EXPECT_TRUE(in.readFailed());
  EXPECT_EQ(size, 99u);
  EXPECT_STREQ(data, "untouched");
}

// A null value is the single flag byte 1. An empty value is flag 0 and a length of 0, five bytes
// in all, so the two stay distinct on the wire.
TEST_F(CodecTest, ValueReplyForms) {
  Remote::ValueArg null;
  null.setNull();
  null.write(out);
  EXPECT_EQ(written(), (Bytes{1}));
  out.reset();
  Remote::ValueArg empty;
  empty.setValue(nullptr, 0);
  empty.write(out);
  EXPECT_EQ(written(), (Bytes{0, 0, 0, 0, 0}));
  out.reset();
  Remote::ValueArg abc;
  abc.setValue(reinterpret_cast<const unsigned char*>("abc"), 3);
  abc.write(out);
  EXPECT_EQ(written(), (Bytes{0, 3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(abc.data[3], 0);  // a fresh copy is zero-terminated
}

TEST_F(CodecTest, IncomingValueReadsNullFlagTwoAsAValue) {
  out.writeFlag(false);
  out.writeBytes("\x02", 1);  // a null flag of 2 is not null
  out.writeUint(0);
  deliver();
  // Takes the leading flag off, so the value's own read begins at the null flag.
  in.readFlag();
  Remote::ValueArg sut;
  sut.incoming = true;
  sut.read(in);
  EXPECT_FALSE(sut.isNull);
  EXPECT_EQ(sut.length, 0u);
  EXPECT_FALSE(in.readFailed());
}

// After the count of 3 come "ab" as flag, length and bytes, the null as its flag alone, and the
// empty value as flag and zero length: 4 + 7 + 1 + 5 = 17 bytes.
TEST_F(CodecTest, RowBlockReplyForm) {
  Remote::RowBlock sut;
  sut.resize(3);
  sut.setValue(0, reinterpret_cast<const unsigned char*>("ab"), 2);
  sut.setNull(1);
  sut.setValue(2, nullptr, 0);
  sut.write(out);
  EXPECT_EQ(written(), (Bytes{3, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 1, 0, 0, 0, 0, 0}));
  out.reset();
  Remote::RowBlock none;
  none.resize(0);
  none.write(out);
  EXPECT_EQ(written(), (Bytes{0, 0, 0, 0}));
}

// The constructor's flag marks the side that receives rows. That side puts nothing into the
// request, and the other side leaves the read position where it was.
TEST_F(CodecTest, IncomingRowBlockSideWritesNothingAndCalleeSideReadsNothing) {
  Remote::RowBlock caller(true);
  caller.resize(2);
  caller.write(out);
  EXPECT_EQ(out.length(), 0);
  out.writeUint(5);
  deliver();
  Remote::RowBlock callee(false);
  callee.read(in);
  EXPECT_EQ(in.readPosition(), 0u);
}

// Writes the block's wire form by hand, so reading is tested apart from RowBlock's own write. The
// text "<null>" stands for a null entry; an empty string is a value of length 0.
void writeEntries(Remote::RemoteCall& call, const std::vector<std::string>& values) {
  call.writeUint(static_cast<uint32_t>(values.size()));
  for (const std::string& v : values) {
    if (v == "<null>") {
      call.writeFlag(true);
      continue;
    }
    call.writeFlag(false);
    call.writeUint(static_cast<uint32_t>(v.size()));
    call.writeBytes(v.data(), static_cast<uint32_t>(v.size()));
  }
}

// Three fetches into one block: 10 entries of 10 bytes, then 4 short ones that leave both the
// array and the entry storage as large as before, then 11 entries of 11 bytes that make both grow.
TEST_F(CodecTest, IncomingRowBlockKeepsItsArraysForSmallerFetchesAndGrowsForLargerOnes) {
  Remote::RowBlock sut(true);
  writeEntries(out, std::vector<std::string>(10, "0123456789"));
  deliver();
  sut.read(in);
  ASSERT_EQ(sut.count(), 10u);
  const unsigned char* firstBlock = sut.value(0);

  out.reset();
  writeEntries(out, {"abc", "<null>", "", "x"});
  deliver();
  sut.read(in);
  EXPECT_EQ(sut.count(), 4u);
  EXPECT_EQ(sut.allocated(), 10u);
  EXPECT_EQ(sut.value(0), firstBlock);  // the entry's storage was reused
  EXPECT_EQ(sut.length(0), 3u);
  EXPECT_EQ(sut.entryCapacity(0), 10u);
  EXPECT_TRUE(sut.isNull(1));
  EXPECT_FALSE(sut.isNull(2));
  EXPECT_NE(sut.value(2), nullptr);  // an empty value is never mistaken for a null one
  EXPECT_EQ(sut.length(2), 0u);

  out.reset();
  writeEntries(out, std::vector<std::string>(11, "01234567890"));
  deliver();
  sut.read(in);
  EXPECT_EQ(sut.allocated(), 11u);
  EXPECT_EQ(sut.entryCapacity(0), 11u);
  // Index 11 is the byte just after the 11 stored ones, so the new storage holds a terminator
  // beyond its reported capacity.
  EXPECT_EQ(sut.value(0)[11], 0);
}

// Only the count drops to 0. The entry array stays allocated, and entry 0 still reports its old
// length of 3.
TEST_F(CodecTest, RowBlockCountOfZeroKeepsEntries) {
  Remote::RowBlock sut(true);
  writeEntries(out, {"abc"});
  deliver();
  sut.read(in);
  out.reset();
  writeEntries(out, {});
  deliver();
  sut.read(in);
  EXPECT_EQ(sut.count(), 0u);
  EXPECT_EQ(sut.allocated(), 1u);
  EXPECT_EQ(sut.length(0), 3u);
}

TEST_F(CodecTest, MalformedRowBlocksAreRefusedWithoutReadingPastTheMessage) {
  struct Case {
    const char* what;
    Bytes message;
  };
  // The first count is 0x7FFFFFFF with one byte left. In the third message entry 0 is null and
  // complete, but entry 1 has no flag.
  const Case cases[] = {
      {"count far above the bytes", {0xFF, 0xFF, 0xFF, 0x7F, 0}},
      {"entry length beyond the message", {1, 0, 0, 0, 0, 50, 0, 0, 0, 'a'}},
      {"flag missing", {2, 0, 0, 0, 1}},
      {"count cut", {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    in.dataReceived(c.message.data(), static_cast<uint32_t>(c.message.size()));
    Remote::RowBlock sut(true);
    sut.read(in);
    EXPECT_TRUE(in.readFailed());
    EXPECT_EQ(sut.count(), 0u);
    // A count must be checked against the bytes left before it sizes the array; otherwise the
    // first case would allocate for some two billion entries.
    EXPECT_LE(sut.allocated(), 2u);
  }
}

// At four bytes per entry, 0x40000000 entries come to exactly 2^32 bytes, which wraps to 0 in 32
// bits. The refusal leaves nothing allocated.
TEST(RowBlockTest, SizesWhoseBytesOverflowThirtyTwoBitsAreRefused) {
  Remote::RowBlock sut;
  EXPECT_THROW(sut.resize(0x40000000u), std::bad_alloc);
  EXPECT_EQ(sut.allocated(), 0u);
}

TEST(RowBlockTest, EntryStorageIsReusedUntilALongerValueComes) {
  Remote::RowBlock sut;
  sut.resize(1);
  sut.setValue(0, reinterpret_cast<const unsigned char*>("0123456789"), 10);
  const unsigned char* block = sut.value(0);
  sut.setValue(0, reinterpret_cast<const unsigned char*>("abc"), 3);
  EXPECT_EQ(sut.value(0), block);
  EXPECT_EQ(sut.entryCapacity(0), 10u);
  // Reused storage gets only the three new bytes. The old "3456789" stays behind them with no NUL
  // between, so a reader must go by the length.
  EXPECT_EQ(std::memcmp(sut.value(0), "abc3456789", 10), 0);
  sut.setValue(0, reinterpret_cast<const unsigned char*>("0123456789A"), 11);
  EXPECT_EQ(sut.entryCapacity(0), 11u);
  EXPECT_EQ(sut.value(0)[11], 0);
}

}  // namespace
