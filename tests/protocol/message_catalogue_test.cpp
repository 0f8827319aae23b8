// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Every message of the catalogue, round-tripped through the message ends in memory: the caller's
// forms write the request, the decoder reads it, the callee's forms read it and write the reply, the
// decoder reads that, and the caller's forms read it back. Each step must consume the message exactly
// and agree on every value. (session/catalogue_round_trip_test.cpp does the same between the real
// ends of a session.)

#include "protocol/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/message_decoder.h"
#include "protocol/message_ends.h"
#include "protocol/wire_constants.h"

namespace {

using namespace Remote;

// The forms each end uses for a kind, and the values the test gives them.
template <typename Kind>
struct Forms {
  using Caller = Kind;
  using Callee = Kind;
};
// A buffer, a value and a block need different forms at the two ends, because the caller only says
// what it can take and the callee supplies the contents. The other kinds serve as their own form
// on both sides.
template <>
struct Forms<BufferKind> {
  using Caller = ReplyBuffer;
  using Callee = BufferArg;
};
template <>
struct Forms<ValueKind> {
  using Caller = ReplyValue;
  using Callee = ValueArg;
};
template <>
struct Forms<BlockKind> {
  using Caller = ReplyBlock;
  using Callee = RowBlock;
};

// Argument i's values: requests carry `seed`, replies `seed + 1000`, so an argument read in the
// wrong place or not echoed shows.
struct Sample {
  explicit Sample(int seed) : seed(seed) {}
  int seed;
  std::vector<std::optional<std::string>> blockValues;

  // The pointer parameters are only tags that select an overload by type; they are passed as null
  // and not dereferenced. With seed 7 this gives -7, so a lost sign would show.
  Int caller(Int*) { return Int{-seed}; }
  // 3000000007 lies above the largest signed 32-bit value, 2147483647, so treating it as signed
  // anywhere on the way would show.
  Uint caller(Uint*) { return Uint{3000000000u + seed}; }
  Status caller(Status*) { return Status{seed}; }
  Text caller(Text*) { return Text{"text " + std::to_string(seed)}; }
  Flag caller(Flag*) { return Flag{seed % 2 == 1}; }
  ReplyBuffer caller(ReplyBuffer*) { return ReplyBuffer{64}; }
  ReplyValue caller(ReplyValue*) { return ReplyValue{}; }
  ReplyBlock caller(ReplyBlock*) { return ReplyBlock{8, blockValues}; }

  // Moves away from zero like the others: -7 becomes -1007.
  void answer(Int& a) { a.value -= 1000; }
  void answer(Uint& a) { a.value += 1000; }
  void answer(Status& a) { a.value += 1000; }
  void answer(Text& a) { a.value += " back"; }
  void answer(Flag& a) { a.value = !a.value; }
  void answer(BufferArg& a) {
    // On a mismatch this returns before the copy below writes into a buffer of unexpected size.
    ASSERT_EQ(a.capacity, 64u);
    std::memcpy(a.data, "filled", 6);
    // The six bytes have no terminator, so the size variable alone tells how many of the 64 are
    // filled. It is set before the argument is settled and written.
    a.sizeVariable() = 6;
    settleArgument(a, 0);
  }
  void answer(ValueArg& a) { a.setValue(reinterpret_cast<const unsigned char*>("value"), 5); }
  // One row each for a value, a null and an empty string, since the last two must stay distinct
  // all the way to the caller.
  void answer(RowBlock& a) {
    a.resize(3);
    a.setValue(0, reinterpret_cast<const unsigned char*>("a"), 1);
    a.setNull(1);
    a.setValue(2, reinterpret_cast<const unsigned char*>(""), 0);
  }
};

// Hands over the bytes just as a connector does to its listener, so the test needs neither a
// connector nor a thread.
void pass(const RemoteCall& from, RemoteCall& to) {
  to.dataReceived(from.data(), static_cast<uint32_t>(from.length()));
}

// A reply starts with "return" and does not name its request, so the decoder has to be told
// through answering which message's layout applies. For requests it stays empty.
DecodedMessage decode(const RemoteCall& call, const std::string& answering = {}) {
  return decodeMessage(call.data(), static_cast<uint32_t>(call.length()), answering);
}

template <typename Message, typename... Kinds>
void roundTrip(std::tuple<Kinds...>*) {
  SCOPED_TRACE(Message::name);
  Sample sample(7);
  std::tuple<typename Forms<Kinds>::Caller...> caller{
      sample.caller(static_cast<typename Forms<Kinds>::Caller*>(nullptr))...};
  std::tuple<typename Forms<Kinds>::Callee...> callee;
  const int32_t handler = Message::handler == HandlerNumber::Dispatcher ? kDispatcherHandlerNumber : 41;

  RemoteCall hostEnd, remoteEnd;
  std::apply([&](auto&... a) { writeRequestOf<Message>(hostEnd, handler, a...); }, caller);

  const DecodedMessage request = decode(hostEnd);
  EXPECT_TRUE(request.known);
  EXPECT_FALSE(request.reply);
  EXPECT_FALSE(request.malformed) << describeMessage(request);
  EXPECT_EQ(request.name, Message::name);
  EXPECT_EQ(request.handler, handler);
  ASSERT_EQ(request.arguments.size(), sizeof...(Kinds));

  pass(hostEnd, remoteEnd);
  EXPECT_EQ(remoteEnd.readString(), Message::name);
  EXPECT_EQ(remoteEnd.readInt(), handler);
  EXPECT_TRUE(std::apply([&](auto&... a) { return readRequestOf<Message>(remoteEnd, a...); }, callee));
  EXPECT_EQ(remoteEnd.remaining(), 0u);
  std::apply([&](auto&... a) { (sample.answer(a), ...); }, callee);
  std::apply([&](auto&... a) { writeReplyOf<Message>(remoteEnd, 17, a...); }, callee);

  const DecodedMessage reply = decode(remoteEnd, Message::name);
  EXPECT_TRUE(reply.reply);
  EXPECT_TRUE(reply.known);
  EXPECT_FALSE(reply.malformed) << describeMessage(reply);
  EXPECT_EQ(reply.result, 17u);
  ASSERT_EQ(reply.arguments.size(), sizeof...(Kinds));

  pass(remoteEnd, hostEnd);
  EXPECT_EQ(hostEnd.readString(), kReturn);
  EXPECT_EQ(std::apply([&](auto&... a) { return readReplyOf<Message>(hostEnd, a...); }, caller), 17u);
  EXPECT_FALSE(hostEnd.readFailed());
  EXPECT_EQ(hostEnd.remaining(), 0u);

  // What the caller read back, argument by argument, against what the decoder saw in the reply.
  size_t i = 0;
  const auto agrees = [&](auto& a) {
    const DecodedArgument& seen = reply.arguments[i];
    const DecodedArgument& asked = request.arguments[i];
    ++i;
    using Form = std::decay_t<decltype(a)>;
    EXPECT_EQ(seen.kind, argumentKind<typename KindOf<Form>::type>());
    EXPECT_EQ(asked.kind, seen.kind);
    if constexpr (std::is_same_v<Form, ReplyBuffer>) {
      EXPECT_EQ(asked.number, 64);
      EXPECT_TRUE(a.present);
      EXPECT_EQ(a.bytes, "filled");
      EXPECT_EQ(seen.bytes, "filled");
      EXPECT_EQ(seen.number, 6);
    } else if constexpr (std::is_same_v<Form, ReplyValue>) {
      EXPECT_EQ(a.value, std::optional<std::string>("value"));
      EXPECT_EQ(seen.bytes, "value");
    } else if constexpr (std::is_same_v<Form, ReplyBlock>) {
      const std::vector<std::optional<std::string>> expected{"a", std::nullopt, ""};
      EXPECT_EQ(a.values, expected);
      EXPECT_EQ(seen.entries, expected);
    } else if constexpr (std::is_same_v<Form, Text>) {
      EXPECT_EQ(asked.bytes, "text 7");
      EXPECT_EQ(a.value, "text 7 back");
      EXPECT_EQ(seen.bytes, a.value);
    } else if constexpr (std::is_same_v<Form, Uint>) {
      EXPECT_EQ(asked.number, 3000000007u);
      EXPECT_EQ(seen.number, a.value);
      EXPECT_EQ(a.value, 3000001007u);
    } else {
      EXPECT_NE(asked.number, seen.number);
      EXPECT_EQ(seen.number, static_cast<int64_t>(a.value));
    }
  };
  std::apply([&](auto&... a) { (agrees(a), ...); }, caller);
}

template <typename... Messages>
void roundTripAll(std::tuple<Messages...>*) {
  (roundTrip<Messages>(static_cast<typename Messages::Arguments*>(nullptr)), ...);
}

TEST(MessageCatalogue, EveryCallRoundTripsThroughBothEndsAndTheDecoder) {
  roundTripAll(static_cast<calls::All*>(nullptr));
}

TEST(MessageCatalogue, EveryServiceMessageRoundTripsThroughBothEndsAndTheDecoder) {
  roundTripAll(static_cast<services::All*>(nullptr));
}

TEST(MessageCatalogue, NamesAreUniqueAndFindable) {
  std::set<std::string> names;
  for (const MessageInfo& message : messageCatalogue()) {
    EXPECT_TRUE(names.insert(message.name).second) << message.name;
    // Compares addresses, not contents: findMessage must return the catalogue's own entry, and
    // messageCatalogue() must refer to the same storage on each call.
    EXPECT_EQ(findMessage(message.name), &message);
  }
  // The totals here and below are written out, so adding or removing a message means changing them
  // too.
  EXPECT_EQ(names.size(), 25u + 1u + 13u);
  EXPECT_EQ(findMessage("vorn_component_nothing"), nullptr);
  // The module's own operations: the calls but this program's own and TERMINATE.
  const std::vector<std::string> operations = moduleOperationNames();
  EXPECT_EQ(operations.size(), 21u);
  // Together with the last name this ties down the order of the list, not just its size.
  EXPECT_EQ(operations.front(), "vorn_initialise");
  EXPECT_EQ(operations.back(), "vorn_destroy_component");
}

}  // namespace
