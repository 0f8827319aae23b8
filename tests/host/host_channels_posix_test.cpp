// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What only POSIX shows of the host's objects: each segment is a file of its size in /dev/shm, with
// storage behind every byte of it once reserved.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

// Bytes of storage behind the file at `path` (the file system's blocks of 512 bytes).
long long storedBytes(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_blocks) * 512 : -1;
}

size_t openDescriptors() {
  size_t count = 0;
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(folder)) count += entry->d_name[0] != '.';
    ::closedir(folder);
  }
  return count;
}

TEST(HostChannelsPosixTest, MainsStorageWaitsForReserveMainWhenAskedAndTheOthersDoNot) {
  const long long page = ::sysconf(_SC_PAGESIZE);
  const size_t descriptors = openDescriptors();
  vorn::HostChannels channels(vorn::ChannelSizes{1 << 20, 4096, 65536}, true);
  const std::string base = channels.baseName();
  EXPECT_EQ(storedBytes("/dev/shm/" + base + ".main"), page) << "the header's page alone";
  EXPECT_EQ(storedBytes("/dev/shm/" + base + ".async_fromremote"), 65536);
  EXPECT_EQ(openDescriptors(), descriptors + 1) << "main's descriptor is kept for the reservation";

  channels.reserveMain();
  EXPECT_EQ(storedBytes("/dev/shm/" + base + ".main"), 1 << 20);
  EXPECT_EQ(openDescriptors(), descriptors) << "and closed once it is made";
  channels.reserveMain();  // nothing the second time
  EXPECT_EQ(storedBytes("/dev/shm/" + base + ".main"), 1 << 20);

  vorn::HostChannels reserved(vorn::ChannelSizes{1 << 20, 4096, 65536});
  EXPECT_EQ(storedBytes("/dev/shm/" + reserved.baseName() + ".main"), 1 << 20) << "reserved whole at once";
}

}  // namespace
