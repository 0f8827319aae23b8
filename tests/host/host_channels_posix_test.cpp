// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What only POSIX shows of the host's objects: each segment is a file of its size in /dev/shm.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host_channels.h"

namespace {

off_t objectSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

TEST(HostChannelsPosixTest, EachSegmentIsAFileOfItsSize) {
  vorn::HostChannels channels(vorn::ChannelSizes{200, 300, 400});
  const std::string base = channels.baseName();
  EXPECT_EQ(objectSize("/dev/shm/" + base + ".main"), 200);
  EXPECT_EQ(objectSize("/dev/shm/" + base + ".async_toremote"), 300);
  EXPECT_EQ(objectSize("/dev/shm/" + base + ".async_fromremote"), 400);
}

}  // namespace
