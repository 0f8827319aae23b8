// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The program when its host shrinks the main segment under it: whether it is idle, in the middle
// of receiving a request of two chunks, or in the middle of sending a reply of two chunks, its next
// access to the lost pages is a transport failure, and it ends with exit code 0, not by SIGBUS.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "child_process.h"
#include "protocol/wire_constants.h"
#include "remote_fixture.h"
#include "transport/object_names.h"
#include "transport/segment_layout.h"

namespace {

using vorn::test::RemoteFixture;

constexpr std::chrono::seconds kExitLimit{30};

enum class Moment { kIdle, kInsideARequest, kInsideAReply };

const char* describe(Moment moment) {
  switch (moment) {
    case Moment::kIdle:
      return "Idle";
    case Moment::kInsideARequest:
      return "InsideARequestOfTwoChunks";
    case Moment::kInsideAReply:
      return "InsideAReplyOfTwoChunks";
  }
  return "?";
}

// The main channel as a broken host works it: past its own connector, by the objects' names.
class BrokenHost {
 public:
  explicit BrokenHost(const std::string& base)
      : segmentName_(Remote::platformName(Remote::segmentName(base, Remote::kMainChannel))) {
    toRemote_ = ::sem_open(
        Remote::platformName(Remote::semaphoreName(base, Remote::kMainChannel, Remote::kToRemoteRole))
            .c_str(),
        0);
    fromRemote_ = ::sem_open(
        Remote::platformName(Remote::semaphoreName(base, Remote::kMainChannel, Remote::kFromRemoteRole))
            .c_str(),
        0);
  }
  BrokenHost(const BrokenHost&) = delete;
  BrokenHost& operator=(const BrokenHost&) = delete;
  ~BrokenHost() {
    if (toRemote_ != SEM_FAILED) ::sem_close(toRemote_);
    if (fromRemote_ != SEM_FAILED) ::sem_close(fromRemote_);
  }

  bool ok() const { return toRemote_ != SEM_FAILED && fromRemote_ != SEM_FAILED; }
  void wakeRemote() { ::sem_post(toRemote_); }
  void awaitRemote() {
    while (::sem_wait(fromRemote_) != 0) {
    }
  }

  // Writes the first chunk (the whole data area) of a message of `length` bytes.
  bool writeFirstChunk(uint32_t length) {
    const int fd = ::shm_open(segmentName_.c_str(), O_RDWR, 0);
    if (fd < 0) return false;
    struct stat status {};
    ::fstat(fd, &status);
    const auto size = static_cast<std::size_t>(status.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return false;
    auto* header = static_cast<unsigned char*>(view);
    const auto chunk = static_cast<uint32_t>(size - Remote::kSegmentHeaderSize);
    Remote::storeWord(header + Remote::kMessageLengthOffset, length);
    Remote::storeWord(header + Remote::kChunkLengthOffset, chunk);
    std::memset(header + Remote::kSegmentHeaderSize, 'x', chunk);
    ::munmap(view, size);
    return true;
  }

  // What breaks the remote: the segment loses all its pages.
  bool shrinkSegment() {
    const int fd = ::shm_open(segmentName_.c_str(), O_RDWR, 0);
    if (fd < 0) return false;
    const bool done = ::ftruncate(fd, 0) == 0;
    ::close(fd);
    return done;
  }

 private:
  std::string segmentName_;
  sem_t* toRemote_ = SEM_FAILED;
  sem_t* fromRemote_ = SEM_FAILED;
};

class ShrunkSegmentTest : public RemoteFixture, public ::testing::WithParamInterface<Moment> {};

TEST_P(ShrunkSegmentTest, TheProgramEndsWithExitCodeZero) {
  startComponent();
  BrokenHost host(baseName());
  ASSERT_TRUE(host.ok());
  const uint32_t capacity = channels().main().chunkCapacity();
  switch (GetParam()) {
    case Moment::kIdle:
      ASSERT_TRUE(host.shrinkSegment());
      break;
    case Moment::kInsideARequest:
      ASSERT_TRUE(host.writeFirstChunk(capacity + 100));
      host.wakeRemote();
      host.awaitRemote();  // the remote took the first chunk and waits for the second
      ASSERT_TRUE(host.shrinkSegment());
      break;
    case Moment::kInsideAReply: {
      // A reply that fills more than one chunk: the request reply of a module told to make it so.
      Remote::RemoteCall& call = request("vorn_component_request");
      call.writeString("set fill getRequestReply " + std::to_string(capacity + 1000));
      call.writeInt(0);
      callMain();
      ASSERT_EQ(call.readUint(), 0u);
      request("vorn_component_getRequestReply");
      call.writeUint(capacity + 1000);
      call.writeInt(0);
      ASSERT_TRUE(channels().main().send(call.data(), static_cast<uint32_t>(call.length())));
      host.awaitRemote();  // the first chunk of the reply is there; the remote waits for the turn
      ASSERT_TRUE(host.shrinkSegment());
      break;
    }
  }
  host.wakeRemote();

  const std::optional<vorn::ChildExit> exit = child().waitExit(kExitLimit);
  ASSERT_TRUE(exit.has_value()) << "the program did not end";
  EXPECT_EQ(exit->exitCode, 0) << exit->describe();
  markEnded();
}

INSTANTIATE_TEST_SUITE_P(Moments, ShrunkSegmentTest,
                         ::testing::Values(Moment::kIdle, Moment::kInsideARequest, Moment::kInsideAReply),
                         [](const ::testing::TestParamInfo<Moment>& info) { return describe(info.param); });

}  // namespace
