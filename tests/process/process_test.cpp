// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "process/process.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire_constants.h"
#include "support/watchdog.h"
#include "support/wire.h"
#include "transport/named_semaphore.h"
#include "transport/remote_exception.h"
#include "transport/segment_layout.h"
#include "transport/shared_segment.h"
#include "transport/shm_test_objects.h"

namespace {

using Remote::SharedMemoryConnector;
using vorn::test::Bytes;
using vorn::test::Wire;

// Linux lists one directory per thread of the process here, so the entries other than "." and ".."
// are the live threads. The result is 0 when the directory can't be opened.
size_t threadCount() {
  size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++n;
    }
    ::closedir(dir);
  }
  return n;
}

// The host's end of one channel, created under the test's own base name.
struct HostEnd {
  HostEnd(const std::string& base, const char* channel, uint32_t size = 4096)
      : connector(base, channel, SharedMemoryConnector::Role::Host, size),
        channel(channel, connector, call, registry) {
    connector.addListener(call);
  }
  // Sends a request and returns the reply's bytes (empty when none came).
  Bytes ask(const std::string& name, int32_t number) {
    call.startRequest(name, number);
    if (!channel.call()) return {};
    return Bytes(call.data(), call.data() + call.receivedLength());
  }
  SharedMemoryConnector connector;
  Remote::RemoteCall call;
  Remote::HandlerRegistry registry;
  Remote::Channel channel;
};

struct AllChannels {
  explicit AllChannels(const std::string& base)
      : main(base, Remote::kMainChannel),
        toRemote(base, Remote::kAsyncToRemoteChannel),
        fromRemote(base, Remote::kAsyncFromRemoteChannel) {}
  HostEnd main, toRemote, fromRemote;
};

const Bytes kNoHandlerReply = Wire().reply(2);
const Bytes kReturnAlone = Wire().ret();

// Declines every name but "ping" and ignores the number in the call, so a refusal by number has to
// come from the registration.
struct Answerer : Remote::CallHandler {
  bool handleCall(const std::string& name, Remote::RemoteCall& call) override {
    if (name != "ping") return false;
    call.startReply();
    call.writeInt(7);
    return true;
  }
};

class ProcessTest : public ::testing::Test {
 protected:
  // Runs after the test body's locals are destroyed, so host ends and processes have already let
  // go of their shared objects.
  void TearDown() override { EXPECT_TRUE(vorn::test::leftoverObjects(base).empty()); }
  // Taking args by value keeps the strings alive while the constructor reads the pointers into
  // them. The closing null is not counted in argc, as with main.
  std::unique_ptr<Remote::Process> open(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return std::make_unique<Remote::Process>(static_cast<int>(args.size()), argv.data());
  }
  vorn::test::Watchdog watchdog{std::chrono::seconds(20)};
  std::string base = vorn::test::testBaseName();
};

TEST_F(ProcessTest, TakesTheLastArgumentAsBaseNameAndStartsInItsInitialState) {
  AllChannels host(base);
  auto sut = open({"a", "b", base});
  EXPECT_EQ(sut->baseName(), base);
  EXPECT_TRUE(sut->backgroundThreadStarted());
  EXPECT_EQ(sut->rowCache().fetchBlockSize, Remote::kFetchBlockSize);
  EXPECT_EQ(sut->rowCache().block, nullptr);
  EXPECT_EQ(sut->mainCall().capacity(), Remote::kInitialCallBufferSize);
  host.toRemote.connector.send(nullptr, 0);  // ends the background loop
  // Joining only makes sense after the empty message above, since the background loop has to end
  // first.
  sut->join();
}

TEST_F(ProcessTest, ServesUntilTerminateAndAnswersOnEachChannel) {
  AllChannels host(base);
  auto sut = open({"prog", base});
  // Before any handler is registered the background loop answers with the no-handler reply.
  EXPECT_EQ(host.toRemote.ask("ping", 0), kNoHandlerReply);
  Answerer answerer;
  sut->addCallHandler(0, answerer);
  std::thread mainThread([&] { sut->serve(); });
  EXPECT_EQ(host.toRemote.ask("ping", 0), Wire().reply(7).bytes());
  EXPECT_EQ(host.main.ask("ping", 0), Wire().reply(7).bytes());
  EXPECT_EQ(host.main.ask("ping", 1), kNoHandlerReply);
  EXPECT_EQ(host.main.ask(Remote::kTerminate, 0), kReturnAlone);
  mainThread.join();
  sut.reset();  // waits for the background thread, which serve() made leave its loop
}

TEST_F(ProcessTest, MissingObjectsFailAtTheFirstOpeningWithoutStartingAThread) {
  const size_t before = threadCount();
  try {
    // The temporary process is never completed here: its constructor throws, as no host has
    // created any objects.
    open({"prog", base});
    FAIL() << "expected RemoteException";
  } catch (const Remote::RemoteException& e) {
    EXPECT_STREQ(e.message().c_str(), "Error Opening File Mapping");
  }
  EXPECT_EQ(threadCount(), before);
}

// Two of the three channels exist, so opening gets as far as the third and fails there; the thread
// count shows that nothing was started on the way.
TEST_F(ProcessTest, AMissingObjectOfTheLastChannelFailsBeforeTheThreadStarts) {
  HostEnd main(base, Remote::kMainChannel);
  HostEnd toRemote(base, Remote::kAsyncToRemoteChannel);
  const size_t before = threadCount();
  EXPECT_THROW(open({"prog", base}), Remote::RemoteException);
  EXPECT_EQ(threadCount(), before);
}

TEST_F(ProcessTest, AFailureOnTheBackgroundThreadIsSilentAndDestructionDoesNotBlock) {
  AllChannels host(base);
  auto sut = open({"prog", base});
  // The host end writes a chunk longer than the segment can hold: the background thread's receive
  // raises, and only that thread ends.
  Remote::SharedSegment segment(base, Remote::kAsyncToRemoteChannel);
  segment.open();
  Remote::storeWord(segment.view() + Remote::kMessageLengthOffset, 10);
  Remote::storeWord(segment.view() + Remote::kChunkLengthOffset, 100000);
  Remote::NamedSemaphore toRemote(base, Remote::kAsyncToRemoteChannel, "toremote");
  toRemote.open();
  toRemote.signal();

  Answerer answerer;
  sut->addCallHandler(0, answerer);
  std::thread mainThread([&] { sut->serve(); });
  EXPECT_EQ(host.main.ask("ping", 0), Wire().reply(7).bytes());
  EXPECT_EQ(host.main.ask(Remote::kTerminate, 0), kReturnAlone);
  mainThread.join();
  sut.reset();
}

}  // namespace
