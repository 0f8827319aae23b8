// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "host_channels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "protocol/wire_constants.h"
#include "transport/shared_segment.h"
#include "transport/shm_test_objects.h"

namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;
using vorn::ChannelSizes;
using vorn::HostChannels;

// The size that the remote end reads from the segment it opens.
uint32_t openedSize(const std::string& base, const char* channel) {
  // A second object opens the segment by name, as the remote does, so the size comes from the
  // shared memory and not from the host's own fields.
  Remote::SharedSegment segment(base, channel);
  segment.open();
  return segment.size();
}

TEST(HostChannelsTest, CreatesTheNineObjectsUnderAFreshBaseNameAndRemovesThem) {
  // Kept outside the block, since the name is needed to look for leftovers once the channels are
  // gone.
  std::string base;
  {
    HostChannels channels(ChannelSizes{200, 300, 400});
    base = channels.baseName();
    EXPECT_TRUE(std::regex_match(base, std::regex("vorn-[0-9a-f]{32}"))) << base;
    EXPECT_THAT(vorn::test::leftoverObjects(base), SizeIs(9));
    EXPECT_EQ(openedSize(base, Remote::kMainChannel), 200u);
    EXPECT_EQ(openedSize(base, Remote::kAsyncToRemoteChannel), 300u);
    EXPECT_EQ(openedSize(base, Remote::kAsyncFromRemoteChannel), 400u);
    // Twelve bytes of a segment are not available for data: 200 - 12 = 188.
    EXPECT_EQ(channels.main().chunkCapacity(), 188u);
    EXPECT_EQ(channels.asyncToRemote().channelName(), "async_toremote");
    EXPECT_EQ(channels.asyncFromRemote().role(), Remote::SharedMemoryConnector::Role::Host);

    // Both sets exist at the same time here, so equal names would collide.
    HostChannels other;
    EXPECT_NE(other.baseName(), base);
  }
  EXPECT_THAT(vorn::test::leftoverObjects(base), IsEmpty());
}

TEST(HostChannelsTest, ASegmentWithoutRoomForDataIsRefused) {
  ChannelSizes sizes;
  // Exactly the 12 bytes that carry no data, which leaves a chunk capacity of 0. The other two
  // sizes keep their defaults, so one bad size of the three is enough for the constructor to
  // throw.
  sizes.asyncFromRemote = 12;
  EXPECT_THROW(HostChannels channels(sizes), std::invalid_argument);
}

}  // namespace
