// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The program as a whole process: the cancellation served beside a busy main thread, calls on the
// wrong channel, reports from the module's own threads, and how the program ends: after
// "TERMINATE", without its shared objects, and after a transport failure on either thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"
#include "host_channels.h"
#include "protocol/wire_constants.h"
#include "remote_fixture.h"
#include "support/watchdog.h"
#include "transport/named_semaphore.h"
#include "transport/object_names.h"
#include "transport/segment_layout.h"
#include "transport/shared_segment.h"
#include "vorn/module.h"

namespace {

using vorn::test::Bytes;
using vorn::test::RemoteFixture;
using vorn::test::Wire;

constexpr std::chrono::seconds kMessageLimit{30};
constexpr std::chrono::seconds kExitLimit{30};

// Writes a header into the channel's segment that no sender could have written (a chunk longer
// than the segment) and wakes the remote's receive on that channel, as a broken host would.
void injectMalformedHeader(const std::string& base, const char* channel) {
  // Opened as the remote opens them: by name, for reading and writing.
  Remote::SharedSegment segment(base, channel);
  segment.open();
  Remote::storeWord(segment.view() + Remote::kMessageLengthOffset, 100);
  Remote::storeWord(segment.view() + Remote::kChunkLengthOffset, 0x7FFFFFFF);
  Remote::NamedSemaphore wake(base, channel, Remote::kToRemoteRole);
  wake.open();
  wake.signal();
}

using LifecycleTest = RemoteFixture;

TEST_F(LifecycleTest, CancelsOnAsyncToRemoteWhileTheModuleSitsInBeginExecution) {
  startComponent("block-until-cancel\non beginExecution Report entered");
  Bytes beginReply;
  std::thread mainCaller([&] {
    Remote::RemoteCall& call = request("vorn_component_beginExecution");
    call.writeInt(kIteratorHandle);
    call.writeInt(kProgressHandle);
    call.writeInt(0);
    beginReply = callMain();
  });
  // The module reports from inside beginExecution, so it is there now and waits to be cancelled.
  ASSERT_TRUE(sink().waitFor(1, kMessageLimit));
  EXPECT_EQ(sink().messages()[0].data, "entered");

  asyncRequest("vorn_component_cancelExecution").writeInt(12);
  EXPECT_EQ(callAsync(), Wire().reply(0).i32(12).bytes());
  mainCaller.join();

  // Only the cancellation ended the wait (else: result 5 after ten seconds).
  EXPECT_EQ(beginReply, Wire().reply(0).i32(kIteratorHandle).i32(kProgressHandle).i32(0).bytes());
  EXPECT_NE(runScript("cancelled").find("cancelled=1"), std::string::npos);
}

TEST_F(LifecycleTest, ServesACancellationArrivingOnMainOnMain) {
  startComponent();
  request("vorn_component_cancelExecution").writeInt(3);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(3).bytes());
  EXPECT_EQ(runScript("cancelled"), "cancelled=1");
}

TEST_F(LifecycleTest, RefusesEveryOtherCallOnAsyncToRemoteAndLeavesMainAlone) {
  startComponent();
  const Bytes noHandler = Wire().reply(Remote::kNoHandlerStatus).bytes();
  asyncRequest("vorn_component_configure").writeInt(0);
  EXPECT_EQ(callAsync(), noHandler);
  asyncRequest("_define_target_library").writeString("x");
  EXPECT_EQ(callAsync(), noHandler);
  asyncRequest("vorn_component_request").writeString("Next");
  EXPECT_EQ(callAsync(), noHandler);
  asyncRequest("vorn_component_cancelExecution", 1).writeInt(0);
  EXPECT_EQ(callAsync(), noHandler);
  // The module never saw them, and main still serves.
  request("vorn_component_configure").writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(0).bytes());
  EXPECT_EQ(runScript("cancelled"), "cancelled=0");
}

TEST_F(LifecycleTest, CarriesReportsFromTheModulesThreadsWhileMainIsInsideACall) {
  startComponent();
  beginExecution();
  EXPECT_EQ(runScript("status 10\nReportFromThreads 8"),
            "status 10\nReportFromThreads threads=8 results=0,0,0,0,0,0,0,0");
  ASSERT_TRUE(sink().waitFor(8, kMessageLimit));
  std::vector<std::string> data;
  for (const auto& message : sink().messages()) {
    EXPECT_EQ(message.name, Remote::kReport);
    EXPECT_EQ(message.status, 10);
    data.push_back(message.data);
  }
  std::sort(data.begin(), data.end());
  EXPECT_EQ(data, (std::vector<std::string>{"thread 0", "thread 1", "thread 2", "thread 3", "thread 4",
                                            "thread 5", "thread 6", "thread 7"}));
}

// The cancellation reads the wrapper and the component while the main thread replaces, creates and
// destroys them; the tsan build of the program fails this test on any race between the two.
TEST_F(LifecycleTest, CancelsSafelyWhileTheMainThreadReplacesTheModuleAndItsComponents) {
  startComponent();
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::thread canceller([&] {
    while (!done.load()) {
      asyncRequest("vorn_component_cancelExecution").writeInt(0);
      callAsync();
      // Cancelled (0), or no live component at that moment (24); never a handle the module no
      // longer knows (7).
      const uint32_t result = asyncCall().readUint();
      if (result != 0 && result != VORN_RESULT_NOT_PROVIDED) ++unexpected;
    }
  });
  for (int round = 0; round < 30; ++round) {
    ASSERT_EQ(loadModule(vorn::test::testModulePath(), "", false), 0u);
    for (int i = 0; i < 3; ++i) {
      request("vorn_create_component").writeInt(kContextHandle);
      mainCall().writeString("");
      mainCall().writeInt(0);
      callMain();
      EXPECT_EQ(mainCall().readUint(), 0u);
      request("vorn_destroy_component").writeInt(0);
      callMain();
      EXPECT_EQ(mainCall().readUint(), 0u);
    }
  }
  done = true;
  canceller.join();
  EXPECT_EQ(unexpected.load(), 0);
}

TEST_F(LifecycleTest, EndsWithExitCodeZeroAfterTerminate) {
  startComponent();
  const vorn::ChildExit exit = terminate();
  EXPECT_EQ(exit.exitCode, 0) << exit.describe();
}

TEST_F(LifecycleTest, EndsWithExitCodeZeroAtOnceAfterATransportFailureOnMain) {
  startComponent();
  injectMalformedHeader(baseName(), Remote::kMainChannel);
  const std::optional<vorn::ChildExit> exit = child().waitExit(kExitLimit);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, 0) << exit->describe();
  markEnded();
}

TEST_F(LifecycleTest, GoesOnServingMainWhenTheBackgroundThreadEnded) {
  startComponent();
  injectMalformedHeader(baseName(), Remote::kAsyncToRemoteChannel);
  request("vorn_component_configure").writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(0).bytes());
  // TearDown's "TERMINATE" then still ends the program with exit code 0.
}

class ArgumentsTest : public RemoteFixture {
 protected:
  ArgumentsTest() { setLeadingArguments({"a", "b"}); }
};

TEST_F(ArgumentsTest, TakesTheLastArgumentAsBaseName) {
  request("vorn_component_configure").writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(VORN_RESULT_NOT_PROVIDED).i32(0).bytes());
}

TEST(StartupTest, EndsWithExitCodeZeroWhenTheSharedObjectsAreMissing) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  vorn::ChildProcess child =
      vorn::ChildProcess::spawn(vorn::test::remotePath(), {vorn::HostChannels::freshBaseName()});
  const std::optional<vorn::ChildExit> exit = child.waitExit(kExitLimit);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitCode, 0) << exit->describe();
}

TEST(StartupTest, EndsWithExitCodeZeroWhenOnlySomeSharedObjectsExist) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  const std::string base = vorn::HostChannels::freshBaseName();
  {
    // Only the main channel: the program fails to open async_toremote and ends before serving.
    Remote::SharedMemoryConnector main(base, Remote::kMainChannel, Remote::SharedMemoryConnector::Role::Host,
                                       4096);
    vorn::ChildProcess child = vorn::ChildProcess::spawn(vorn::test::remotePath(), {base});
    const std::optional<vorn::ChildExit> exit = child.waitExit(kExitLimit);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->exitCode, 0) << exit->describe();
  }
  EXPECT_TRUE(vorn::test::objectsOf(base).empty());
}

}  // namespace
