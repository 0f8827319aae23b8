// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The caller's reply forms of the composite kinds: what a reply may carry into a buffer asked for
// with a capacity, or into a block asked for with a count, and what is refused as malformed.

#include "protocol/argument_kinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Remote::ReplyBlock;
using Remote::ReplyBuffer;

// A reply taken in as received: `build` writes its fields, then a trailing 4-byte marker 99 that
// must be the next thing to read when the reply form was read whole.
template <typename Build>
void receive(Remote::RemoteCall& in, Build build) {
  Remote::RemoteCall out;
  build(out);
  out.writeInt(99);
  in.dataReceived(out.data(), static_cast<uint32_t>(out.length()));
}

struct BufferCase {
  const char* what;
  uint32_t capacity;
  uint32_t size;  // claimed, and sent when present
  bool present;
  bool accepted;
};

// A callee cuts what it sends to the capacity asked for; a text that fills the capacity exactly is
// the usual answer to a second request made with the size the first one reported.
constexpr BufferCase kBufferCases[] = {
    {"shorter than the capacity", 16, 5, true, true},
    {"exactly the capacity", 16, 16, true, true},
    {"empty into no capacity", 0, 0, true, true},
    {"one byte past the capacity", 16, 17, true, false},
    {"absent: the needed size alone may exceed the capacity", 16, 900, false, true},
};

TEST(ArgumentKindsTest, AReplyBufferTakesUpToItsCapacityAndRefusesMore) {
  for (const BufferCase& c : kBufferCases) {
    SCOPED_TRACE(c.what);
    const std::string text(c.size, 'x');
    Remote::RemoteCall in;
    receive(in, [&](Remote::RemoteCall& out) {
      out.writeUint(c.size);
      out.writeInt(c.present ? 1 : 0);
      if (c.present) out.writeBytes(text.data(), c.size);
    });
    ReplyBuffer sut(c.capacity);
    Remote::readReply(in, sut);
    EXPECT_EQ(sut.size, c.size);
    EXPECT_EQ(sut.present, c.present);
    if (!c.accepted) {
      EXPECT_TRUE(in.readFailed());
      EXPECT_EQ(sut.bytes, "");
      continue;
    }
    EXPECT_EQ(sut.bytes, c.present ? text : "");
    EXPECT_EQ(in.readInt(), 99);
    EXPECT_FALSE(in.readFailed());
  }
}

struct BlockCase {
  const char* what;
  uint32_t limit;    // values asked for
  uint32_t entries;  // entries the reply carries
  bool accepted;
};

constexpr BlockCase kBlockCases[] = {
    {"fewer entries than asked for", 4, 3, true},
    {"as many entries as asked for", 4, 4, true},
    {"none", 4, 0, true},
    {"one entry more than asked for", 4, 5, false},
    {"entries when none were asked for", 0, 1, false},
};

TEST(ArgumentKindsTest, AReplyBlockTakesUpToTheCountAskedForAndRefusesMore) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::optional<std::string>> sent;
    for (uint32_t i = 0; i < c.entries; ++i) {
      sent.push_back(i % 3 == 1 ? std::nullopt : std::optional<std::string>("v" + std::to_string(i)));
    }
    Remote::RemoteCall in;
    receive(in, [&](Remote::RemoteCall& out) {
      out.writeUint(c.entries);
      for (const std::optional<std::string>& value : sent) {
        out.writeFlag(!value);
        if (value) out.writeString(*value);
      }
    });
    std::vector<std::optional<std::string>> values;
    ReplyBlock sut(c.limit, values);
    Remote::readReply(in, sut);
    if (!c.accepted) {
      EXPECT_TRUE(in.readFailed());
      EXPECT_TRUE(sut.values.empty());
      continue;
    }
    EXPECT_EQ(sut.values, sent);
    EXPECT_EQ(in.readInt(), 99);
    EXPECT_FALSE(in.readFailed());
  }
}

// A caller keeps one vector from fetch to fetch; what an earlier fetch left there never shows.
TEST(ArgumentKindsTest, AReplyBlockReadOverAnEarlierFetchHoldsExactlyTheNewValues) {
  using Values = std::vector<std::optional<std::string>>;
  struct Case {
    const char* what;
    Values before;
    Values sent;
  };
  const std::string longer(40, 'L');
  const Case cases[] = {
      {"shorter values over longer ones", {longer, longer}, {"a", ""}},
      {"longer values over shorter ones", {"a", "b"}, {longer, longer + "x"}},
      {"nulls over values and values over nulls", {"a", std::nullopt}, {std::nullopt, "b"}},
      {"fewer entries than before", {"a", "b", "c", "d"}, {"x"}},
      {"more entries than before", {"a"}, {"x", std::nullopt, "z"}},
      {"no entries after some", {"a", "b"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Remote::RemoteCall in;
    receive(in, [&](Remote::RemoteCall& out) {
      out.writeUint(static_cast<uint32_t>(c.sent.size()));
      for (const std::optional<std::string>& value : c.sent) {
        out.writeFlag(!value);
        if (value) out.writeString(*value);
      }
    });
    Values values = c.before;
    ReplyBlock sut(8, values);
    Remote::readReply(in, sut);
    EXPECT_EQ(values, c.sent);
    EXPECT_EQ(in.readInt(), 99);
    EXPECT_FALSE(in.readFailed());
  }
}

TEST(ArgumentKindsTest, AReplyBlockCountBeyondTheBytesLeftIsRefusedBeforeAnyEntryIsRead) {
  Remote::RemoteCall in;
  receive(in, [](Remote::RemoteCall& out) { out.writeUint(1000); });
  std::vector<std::optional<std::string>> values{std::string("from the fetch before")};
  ReplyBlock sut(5000, values);
  Remote::readReply(in, sut);
  EXPECT_TRUE(in.readFailed());
  EXPECT_TRUE(sut.values.empty());
}

}  // namespace
