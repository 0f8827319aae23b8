// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service_test_fixture.h"
#include "services/service_tables.h"

namespace {

using vorn::test::answerWith;
using vorn::test::Bytes;
using vorn::test::dropReply;
using vorn::test::ServiceTest;
using vorn::test::Wire;

// Runs Report and Send through their function tables against a scripted host and compares the
// exact request bytes, the returned result and the status. Each call sends the caller's status
// and, when a whole reply arrives, overwrites it with the host's. Replies are queued on the
// asynchronous channel before the call that consumes them, while the main channel is used just to
// show that the two do not block each other. Failures of the channel, the reply or the outbound
// lock share one outcome: result 23 and an untouched status.
class MessageServiceTest : public ServiceTest {
 protected:
  const VornProgress* progress = Remote::makeProgressTable(kHandle);
  const VornChannel* channel = Remote::makeChannelTable(kOtherHandle);
};

struct MessageCase {
  const char* name;
  int32_t handle;
  // Picks the function out of whichever table holds it, so one loop can drive both. The lambdas
  // capture nothing, which lets them convert to this plain function pointer in a constexpr table.
  VornMessageFn (*entry)(const VornProgress*, const VornChannel*);
  const char* leadingName;  // of the reply: whatever it is, it is dropped unread
};

constexpr MessageCase kMessages[] = {
    {"Report", 7, [](const VornProgress* p, const VornChannel*) { return p->Report; }, "return"},
    {"Send", -5, [](const VornProgress*, const VornChannel* c) { return c->Send; }, "anything at all"},
};

TEST_F(MessageServiceTest, ReportAndSendCarryTheirDataAndStatusBothWaysFromAnyThread) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.name);
    asyncHost.queue(c.name, answerWith(Wire().str(c.leadingName).i32(3).str("unused").i32(9)));
    int32_t status = 4;
    // Neither inside an inbound call nor on the thread that serves one.
    const uint32_t result = c.entry(progress, channel)(c.handle, "50% done", 8, &status);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(status, 9);
    ASSERT_EQ(asyncHost.received(c.name).size(), 1u);
    EXPECT_EQ(asyncHost.received(c.name)[0].bytes,
              Bytes(Wire().request(c.name, c.handle).str("50% done").i32(4)));
  }
  EXPECT_TRUE(mainRequests().empty());
}

struct DataCase {
  const char* what;
  const char* data;
  uint32_t length;
  const char* sent;
};

// The string sent ends at whichever comes first, the NUL or the length: "abcdef" with length 3 has
// no NUL in its first three bytes, so "abc" goes out. Null data must not be read even when the
// length is 4.
constexpr DataCase kData[] = {
    {"a NUL inside the data ends it", "ab\0cd", 5, "ab"},
    {"the length ends data that has no NUL within it", "abcdef", 3, "abc"},
    {"length 0 sends an empty string", "abc", 0, ""},
    {"the empty text", "", 0, ""},
    {"null data sends an empty string", nullptr, 4, ""},
};

TEST_F(MessageServiceTest, TheDataSentEndsAtItsFirstNulOrItsLength) {
  asyncHost.always("Report", answerWith(Wire().ret().i32(0).str("").i32(0)));
  for (const DataCase& c : kData) {
    SCOPED_TRACE(c.what);
    int32_t status = 1;
    EXPECT_EQ(progress->Report(kHandle, c.data, c.length, &status), 0u);
    EXPECT_EQ(asyncHost.received("Report").back().bytes,
              Bytes(Wire().request("Report", kHandle).str(c.sent).i32(1)));
  }
}

TEST_F(MessageServiceTest, AFailedExchangeOrAMalformedReplyReturns23AndLeavesTheStatus) {
  asyncHost.queue("Report", dropReply());
  asyncHost.queue("Report", answerWith(Wire().ret().i32(0).str("")));
  asyncHost.queue("Report", answerWith(Wire().ret().i32(0).i32(50)));
  asyncHost.queue("Report", answerWith(Wire().ret().i32(6).str("").i32(2)));
  int32_t status = 41;
  EXPECT_EQ(progress->Report(kHandle, "no reply", 8, &status), 23u);
  EXPECT_EQ(status, 41);
  EXPECT_EQ(progress->Report(kHandle, "no status", 9, &status), 23u);
  EXPECT_EQ(status, 41);
  EXPECT_EQ(progress->Report(kHandle, "cut string", 10, &status), 23u);
  EXPECT_EQ(status, 41);
  // The channel carries on once the host answers properly.
  EXPECT_EQ(progress->Report(kHandle, "fine", 4, &status), 6u);
  EXPECT_EQ(status, 2);
}

TEST_F(MessageServiceTest, AClosedChannelSendsNothingAndReturns23) {
  process->asyncFromRemoteChannel().connector().close();
  int32_t status = 41;
  EXPECT_EQ(channel->Send(kOtherHandle, "hello", 5, &status), 23u);
  EXPECT_EQ(status, 41);
  EXPECT_TRUE(asyncRequests().empty());
}

TEST_F(MessageServiceTest, ALockAbandonedByAThreadThatEndedFailsWithoutSending) {
  // The join makes sure the owner has ended, still holding the lock, before Report tries to take
  // it.
  std::thread([this] { process->outboundLock().lock(); }).join();
  int32_t status = 41;
  EXPECT_EQ(progress->Report(kHandle, "after", 5, &status), 23u);
  EXPECT_EQ(status, 41);
  EXPECT_TRUE(asyncRequests().empty());
}

TEST_F(MessageServiceTest, AReportWhileTheMainChannelWaitsForTheHostGoesThrough) {
  asyncHost.queue("Report", answerWith(Wire().ret().i32(0).str("").i32(12)));
  uint32_t reportResult = 99;
  int32_t reportStatus = 0;
  // The host reports progress of its own accord while the module's GetParameters is outstanding.
  mainHost.queue("GetParameters", [&](Remote::RemoteCall& call) {
    reportResult = progress->Report(kHandle, "busy", 4, &reportStatus);
    answerWith(Wire().ret().i32(0).i32(2).i32(1).raw("ok").i32(0))(call);
  });
  const VornContext* context = Remote::makeContextTable(kHandle);
  char buffer[4] = {};
  uint32_t result = 99;
  asModule([&] {
    uint32_t size = 0;
    int32_t status = 0;
    result = context->GetParameters(kHandle, buffer, sizeof buffer, &size, &status);
  });
  EXPECT_EQ(reportResult, 0u);
  EXPECT_EQ(reportStatus, 12);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(std::string(buffer, 2), "ok");
}

TEST_F(MessageServiceTest, ReportsFromManyThreadsAtOnceEachGetTheirOwnReply) {
  // The host's answer is made from the request, so a reply read by the wrong thread shows.
  asyncHost.always("Report", [](Remote::RemoteCall& call) {
    const std::string data = call.readString();
    const int32_t status = call.readInt();
    call.startReply();
    call.writeInt(static_cast<int32_t>(std::stoul(data)));
    call.writeString("");
    call.writeInt(status + 1);
  });
  constexpr int kThreads = 8;
  constexpr int kReportsEach = 40;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kReportsEach; ++i) {
        const int id = t * 1000 + i;
        const std::string data = std::to_string(id);
        int32_t status = id;
        const uint32_t result =
            progress->Report(kHandle, data.c_str(), static_cast<uint32_t>(data.size()), &status);
        if (result != static_cast<uint32_t>(id) || status != id + 1) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(asyncHost.received("Report").size(), static_cast<size_t>(kThreads * kReportsEach));
}

}  // namespace
