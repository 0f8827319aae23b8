// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What vorn-replay takes from a recording's messages of the host, on raw messages: the answers to
// the module's services as the session will write them again, the table handles a call passes, and
// the load request rewritten for another build of the module.

#include "vorn-replay/recorded_answers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/message_catalogue.h"
#include "support/wire.h"
#include "vorn/module.h"

namespace {

using vorn::test::Wire;
namespace calls = Remote::calls;
namespace services = Remote::services;

// Copies by range, so zero bytes inside a message are kept; building the string from a char
// pointer would stop at the first of them.
std::string text(const Wire& wire) { return std::string(wire.bytes().begin(), wire.bytes().end()); }

// A buffer's reply part: size, presence, the bytes when present.
Wire& buffer(Wire& wire, uint32_t size, const std::string* bytes) {
  // The size is written even when the bytes are absent: that is how a "too small" answer tells the
  // module how much room it needs. The bytes follow raw, since the size in front already gives
  // their length.
  wire.u32(size).i32(bytes != nullptr ? 1 : 0);
  return bytes != nullptr ? wire.raw(*bytes) : wire;
}

// The limit in bytes that these tests hand to bufferAnswer. It is inclusive: a placeholder of
// exactly 1024 bytes is still made.
constexpr uint32_t kLargestPlaceholder = 1024;

TEST(RecordedAnswersTest, BufferAnswersCarryTheBytesOrAsManyPlaceholdersAsTheSizeTheModuleLearned) {
  const std::string information = "<HostInformation/>";
  const std::string secret = "****";
  struct Case {
    const char* what;
    const char* service;
    std::string reply;
    vorn::ServiceAnswer expected;
  };
  // Each reply is built in the order it is read: result, size, presence, bytes if present, status.
  // For fits that is 0, 18, 1, the 18 bytes of information and -3.
  Wire fits, tooSmall, keyed, cut;
  fits.reply(0);
  buffer(fits, static_cast<uint32_t>(information.size()), &information).i32(-3);
  // A size of 7 with no bytes has to come back as seven zero bytes, with the result and the status
  // 2 kept, so that the answer still has the size the module was told.
  tooSmall.reply(VORN_RESULT_BUFFER_TOO_SMALL);
  buffer(tooSmall, 7, nullptr).i32(2);
  // The key stands between the result and the buffer. It has to be stepped over first, or its own
  // encoding would be taken for the buffer's size.
  keyed.reply(0).str("key");
  buffer(keyed, 4, &secret).i32(0);
  // Promises 100 bytes, holds five and has no status. Nothing of the partial text may come out:
  // the expected answer is "not provided" with no bytes and status 0.
  cut.reply(0).u32(100).i32(1).raw("short");
  // The last case reuses the well-formed reply of the first under another service's name, so it is
  // the name, not the shape of the bytes, that decides whether a buffer is read.
  const Case kCases[] = {
      {"the bytes travelled", services::GetHostInformation::name, text(fits), {0, information, -3}},
      {"they did not fit",
       services::GetParameters::name,
       text(tooSmall),
       {VORN_RESULT_BUFFER_TOO_SMALL, std::string(7, '\0'), 2}},
      {"after the key's echo", services::GetPassword::name, text(keyed), {0, secret, 0}},
      {"a reply cut short", services::GetDataModel::name, text(cut), {VORN_RESULT_NOT_PROVIDED, {}, 0}},
      {"a service that answers no buffer",
       services::Rewind::name,
       text(fits),
       {VORN_RESULT_NOT_PROVIDED, {}, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const vorn::ServiceAnswer answer = vorn::bufferAnswer(c.service, c.reply, kLargestPlaceholder);
    EXPECT_EQ(answer.result, c.expected.result);
    EXPECT_EQ(answer.bytes, c.expected.bytes);
    EXPECT_EQ(answer.status, c.expected.status);
  }
}

TEST(RecordedAnswersTest, APlaceholderLargerThanAMessageOfTheSessionIsRefusedNotAllocated) {
  // A recording comes from elsewhere: a "too small" answer may claim any size.
  Wire claimed;
  claimed.reply(VORN_RESULT_BUFFER_TOO_SMALL);
  // 0xFFFFFFF0 is 4294967280, the number the error's text must name. The size has to be compared
  // with the limit before a string of that length is made.
  buffer(claimed, 0xFFFFFFF0u, nullptr).i32(0);
  try {
    vorn::bufferAnswer(services::GetParameters::name, text(claimed), kLargestPlaceholder);
    ADD_FAILURE() << "a placeholder of 4 GiB was made";
  } catch (const std::length_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("4294967280"));
  }
  // The other side of the boundary: a size equal to the limit yields that many bytes and no
  // exception.
  Wire atTheLimit;
  atTheLimit.reply(VORN_RESULT_BUFFER_TOO_SMALL);
  buffer(atTheLimit, kLargestPlaceholder, nullptr).i32(0);
  EXPECT_EQ(
      vorn::bufferAnswer(services::GetParameters::name, text(atTheLimit), kLargestPlaceholder).bytes.size(),
      kLargestPlaceholder);
}

TEST(RecordedAnswersTest, FetchAndStatusAnswersComeAsRecorded) {
  // The capacity's echo, two values of a row, one row, the status.
  const vorn::FetchAnswer fetched =
      vorn::fetchAnswer(text(Wire().reply(0).u32(0).u32(2).value("a").null().u32(2).u32(1).i32(5)));
  EXPECT_EQ(fetched.result, 0u);
  // The 2 written ahead of the values is their count, which fits two values per row times one row.
  // A null comes back as nullopt, so it stays distinct from an empty string.
  EXPECT_EQ(fetched.values, (std::vector<vorn::Value>{std::string("a"), std::nullopt}));
  EXPECT_EQ(fetched.valuesPerRow, 2u);
  EXPECT_EQ(fetched.rows, 1u);
  EXPECT_EQ(fetched.status, 5);

  // Report's reply echoes its text, empty; Rewind's carries the status alone.
  const vorn::StatusAnswer reported =
      vorn::statusAnswer(services::Report::name, text(Wire().reply(9).str("").i32(4)));
  // A nonzero result is passed on as recorded, and the status after it is still read.
  EXPECT_EQ(reported.result, 9u);
  EXPECT_EQ(reported.status, 4);
  const vorn::StatusAnswer rewound =
      vorn::statusAnswer(services::Rewind::name, text(Wire().reply(0).i32(-1)));
  EXPECT_EQ(rewound.result, 0u);
  EXPECT_EQ(rewound.status, -1);
  // The same reply with one more number behind the status. Bytes left over make the whole answer
  // "not provided", even though the part before them reads well.
  EXPECT_EQ(vorn::statusAnswer(services::Rewind::name, text(Wire().reply(0).i32(-1).u32(1))).result,
            VORN_RESULT_NOT_PROVIDED);
}

TEST(RecordedAnswersTest, TheTableHandlesAreTheCallsLeadingHandlesOnly) {
  struct Case {
    std::string request;
    std::vector<int32_t> handles;
  };
  // Which leading numbers count depends on the call: BeginExecution gives both 3 and 4, CreatePeer
  // gives 2 but not the 9 after it, and GetDataModel gives none although it too starts with a
  // number.
  const Case kCases[] = {
      {text(Wire().request(calls::Initialise::name, 0).i32(7).i32(0)), {7}},
      {text(Wire().request(calls::CreatePeer::name, 0).i32(2).i32(9).str("peer").i32(0)), {2}},
      {text(Wire().request(calls::BeginExecution::name, 0).i32(3).i32(4).i32(0)), {3, 4}},
      {text(Wire().request(calls::GetDataModel::name, 0).i32(1).u32(64).i32(0)), {}},
      // Cut before its status: not read as the call.
      {text(Wire().request(calls::BeginInteraction::name, 0).i32(5)), {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(vorn::tableHandles(c.request), c.handles);
  }
}

TEST(RecordedAnswersTest, TheLoadRequestForAnotherModuleKeepsTheRecordedEntryAndFlag) {
  const char* load = calls::DefineTargetLibrary::name;
  const std::string recorded = text(Wire().request(load, 0).str("/old/module.so").str("entry_x").flag(true));
  // Compares whole messages, so a change to anything but the library's path would show, including
  // the entry's name and the flag.
  EXPECT_EQ(vorn::loadRequestFor(recorded, "/new/module.so"),
            text(Wire().request(load, 0).str("/new/module.so").str("entry_x").flag(true)));
  // A request that lacks its last byte is refused rather than rewritten from the fields that could
  // still be read.
  EXPECT_THROW(vorn::loadRequestFor(recorded.substr(0, recorded.size() - 1), "/new/module.so"),
               std::runtime_error);
  // This request is not cut short; it is refused because it belongs to another call.
  EXPECT_THROW(vorn::loadRequestFor(text(Wire().request(calls::Configure::name, 0).i32(0)), "/new/module.so"),
               std::runtime_error);
}

TEST(RecordedAnswersTest, LoadRepliesAreTheSameWhenOnlyTheLibraryTheyRepeatDiffers) {
  const std::string recorded = text(Wire().reply(0).str("/old/module.so").str("").flag(true));
  struct Case {
    const char* what;
    std::string actual;
    bool same;
  };
  // Each case uses the new path and, after the first, changes one other thing. The last has all
  // the recorded fields right and fails only for what follows them, so a comparison must also
  // check that both replies end at the same place.
  const Case kCases[] = {
      {"another path", text(Wire().reply(0).str("/new/module.so").str("").flag(true)), true},
      {"another result", text(Wire().reply(1).str("/new/module.so").str("").flag(true)), false},
      {"another entry", text(Wire().reply(0).str("/new/module.so").str("entry_x").flag(true)), false},
      {"another flag", text(Wire().reply(0).str("/new/module.so").str("").flag(false)), false},
      {"a byte more", text(Wire().reply(0).str("/new/module.so").str("").flag(true).flag(true)), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vorn::sameLoadReplyButLibrary(recorded, c.actual), c.same);
  }
}

}  // namespace
