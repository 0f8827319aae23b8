// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "host_channels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <stdexcept>

#include "transport/shm_test_objects.h"

namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;
using vorn::ChannelSizes;
using vorn::HostChannels;

// A missing object gives -1, which matches none of the expected sizes.
off_t objectSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

TEST(HostChannelsTest, CreatesTheNineObjectsUnderAFreshBaseNameAndRemovesThem) {
  std::string base;
  {
    // Three different sizes, so that a size given to the wrong channel shows.
    HostChannels channels(ChannelSizes{200, 300, 400});
    base = channels.baseName();
    EXPECT_TRUE(std::regex_match(base, std::regex("vorn-[0-9a-f]{32}"))) << base;
    EXPECT_THAT(vorn::test::leftoverObjects(base), SizeIs(9));
    EXPECT_EQ(objectSize("/dev/shm/" + base + ".main"), 200);
    EXPECT_EQ(objectSize("/dev/shm/" + base + ".async_toremote"), 300);
    EXPECT_EQ(objectSize("/dev/shm/" + base + ".async_fromremote"), 400);
    // 12 bytes of the segment are not available to a chunk: 200 - 12 = 188.
    EXPECT_EQ(channels.main().chunkCapacity(), 188u);
    EXPECT_EQ(channels.asyncToRemote().channelName(), "async_toremote");
    EXPECT_EQ(channels.asyncFromRemote().role(), Remote::SharedMemoryConnector::Role::Host);

    // Made while the first set still exists, so the two must be able to live side by side.
    HostChannels other;
    EXPECT_NE(other.baseName(), base);
  }
  EXPECT_THAT(vorn::test::leftoverObjects(base), IsEmpty());
}

TEST(HostChannelsTest, ASegmentWithoutRoomForDataIsRefused) {
  ChannelSizes sizes;
  // Exactly the 12 bytes that carry no data, as in 200 - 12 = 188 above, so the chunk capacity
  // would be 0.
  sizes.asyncFromRemote = 12;
  EXPECT_THROW(HostChannels channels(sizes), std::invalid_argument);
}

}  // namespace
