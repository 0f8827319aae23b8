// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The decoder on the messages that do not follow the plain rule, on broken input, and on a nested
// stream whose replies name no request.

#include "protocol/message_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "protocol/wire_constants.h"

namespace {

using Remote::DecodedMessage;
using Remote::RemoteCall;

// The length is passed explicitly because messages contain zero bytes, for example in each small
// integer, and a plain C string would end at the first.
std::string bytesOf(const std::function<void(RemoteCall&)>& build) {
  RemoteCall call;
  build(call);
  return std::string(reinterpret_cast<const char*>(call.data()), static_cast<size_t>(call.length()));
}

DecodedMessage decode(const std::string& bytes, const std::string& answering = {}) {
  return Remote::decodeMessage(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), answering);
}

// answering names the request that a reply belongs to and is empty for requests; line is the exact
// text expected from describeMessage.
struct LineCase {
  const char* what;
  std::function<void(RemoteCall&)> build;
  const char* answering;
  const char* line;
};

TEST(MessageDecoder, DescribesEachFormOfMessage) {
  const LineCase cases[] = {
      {"a request with texts and a flag",
       [](RemoteCall& c) {
         c.startRequest("_define_target_library", 0);
         c.writeString("lib.so");
         c.writeString("entry");
         c.writeFlag(false);
       },
       "", "_define_target_library(0) text \"lib.so\", text \"entry\", flag false"},
      {"a buffer's reply with bytes that need escapes",
       [](RemoteCall& c) {
         c.startReply();
         c.writeUint(0);
         c.writeUint(4);
         c.writeInt(1);
         c.writeBytes("a\"\n\x01", 4);
         c.writeInt(5);
       },
       "vorn_getModuleInformation",
       "vorn_getModuleInformation -> 0: buffer size 4 \"a\\\"\\n\\x01\", status 5"},
      {"an absent buffer and a null value",
       [](RemoteCall& c) {
         c.startReply();
         c.writeUint(9);
         c.writeUint(1);
         c.writeFlag(true);
         c.writeInt(0);
       },
       "vorn_component_getRecordValue", "vorn_component_getRecordValue -> 9: uint 1, value null, status 0"},
      {"TERMINATE's answer: return alone", [](RemoteCall& c) { c.startReply(); }, "TERMINATE",
       "TERMINATE ->"},
      {"the no-handler reply",
       [](RemoteCall& c) {
         c.startReply();
         c.writeInt(Remote::kNoHandlerStatus);
       },
       "_last_load_failure", "_last_load_failure -> no handler"},
      {"a request the catalogue does not hold",
       [](RemoteCall& c) {
         c.startRequest("Whatever", 3);
         c.writeInt(1);
       },
       "", "Whatever(3) [unknown, 20 bytes]"},
      {"a request cut short",
       [](RemoteCall& c) {
         c.startRequest("vorn_component_request", 0);
         c.writeUint(100);
         c.writeBytes("abc", 3);
       },
       "", "vorn_component_request(0) text \"\" [malformed]"},
      {"a reply with bytes left over",
       [](RemoteCall& c) {
         c.startReply();
         c.writeUint(0);
         c.writeInt(1);
         c.writeInt(2);
       },
       "vorn_component_configure", "vorn_component_configure -> 0: status 1 [malformed]"},
      {"a block claiming more entries than bytes",
       [](RemoteCall& c) {
         c.startReply();
         c.writeUint(0);
         c.writeUint(4);
         c.writeUint(1000000);
       },
       "vorn_component_bulkFetch", "vorn_component_bulkFetch -> 0: uint 4, block [0] [malformed]"},
      {"a reply that answers no known request",
       [](RemoteCall& c) {
         c.startReply();
         c.writeUint(0);
       },
       "", "? -> 0"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Remote::describeMessage(decode(bytesOf(c.build), c.answering)), c.line);
  }
}

TEST(MessageDecoder, ShortInputIsMalformedNeverReadPast) {
  const std::string request = bytesOf([](RemoteCall& c) {
    c.startRequest("vorn_component_getDataModel", 0);
    c.writeInt(1);
    c.writeUint(10);
    c.writeInt(0);
  });
  // The request is 47 bytes long, the first 31 being the length and the name. A cut within those
  // leaves no name to look up; a later cut loses the handler number or an argument. Either outcome
  // is accepted, and n = 0 covers empty input.
  for (size_t n = 0; n < request.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(decode(request.substr(0, n)).malformed || !decode(request.substr(0, n)).known);
  }
  EXPECT_FALSE(decode(request).malformed);
}

TEST(MessageDecoder, PairsNestedRepliesWithTheirRequestsAndCountsDepth) {
  Remote::MessageDecoder decoder;
  // Feeds one decoder throughout, since the open requests of each channel are remembered from one
  // message to the next.
  const auto feed = [&decoder](const std::string& channel, const std::string& bytes) {
    return decoder.decode(channel, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()));
  };
  const std::string next = bytesOf([](RemoteCall& c) {
    c.startRequest("vorn_component_nextRecord", 0);
    c.writeInt(0);
  });
  const std::string rewind = bytesOf([](RemoteCall& c) {
    c.startRequest("Rewind", 12);
    c.writeInt(0);
  });
  const std::string report = bytesOf([](RemoteCall& c) {
    c.startRequest("Report", 12);
    c.writeString("hello");
    c.writeInt(0);
  });
  // Fits both Rewind and vorn_component_nextRecord, so when it is fed twice only the order of open
  // requests can tell the two answers apart.
  const std::string statusReply = bytesOf([](RemoteCall& c) {
    c.startReply();
    c.writeUint(0);
    c.writeInt(4);
  });
  const std::string textReply = bytesOf([](RemoteCall& c) {
    c.startReply();
    c.writeUint(0);
    c.writeString("");
    c.writeInt(4);
  });

  EXPECT_EQ(feed("main", next).depth, 0u);
  // The depth is the number of requests still open on the channel: nextRecord has not been
  // answered yet, so Rewind arrives at 1.
  EXPECT_EQ(feed("main", rewind).depth, 1u);
  // Another channel keeps its own stack.
  EXPECT_EQ(feed("async_fromremote", report).depth, 0u);
  // A reply closes the request opened last and carries that request's depth, here 1. The same
  // bytes fed again answer nextRecord at depth 0.
  const DecodedMessage rewound = feed("main", statusReply);
  EXPECT_EQ(rewound.name, "Rewind");
  EXPECT_EQ(rewound.depth, 1u);
  EXPECT_EQ(feed("async_fromremote", textReply).name, "Report");
  const DecodedMessage answered = feed("main", statusReply);
  EXPECT_EQ(answered.name, "vorn_component_nextRecord");
  EXPECT_EQ(answered.depth, 0u);
  // Each reply must have removed its request, or later replies on this channel would be paired
  // with the wrong one.
  EXPECT_TRUE(decoder.open("main").empty());
}

}  // namespace
