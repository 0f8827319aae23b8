// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/object_names.h"

#include <gtest/gtest.h>

#include "transport/remote_exception.h"

namespace {

// Checks how a base, a channel and a role are joined into the names of a segment and its two
// semaphores, against names spelled out in a table. A separate test covers the texts a
// RemoteException carries.
struct NamesCase {
  const char* base;
  const char* channel;
  const char* segment;
  const char* fromRemote;
  const char* toRemote;
};

// A dot joins base and channel for the segment, an underscore for the semaphores, whose role
// follows a dot. Separators inside a base are not escaped, and an empty one leaves the joining
// character in front: "" with "main" gives ".main" and "_main.toremote".
constexpr NamesCase kNamesCases[] = {
    {"B", "main", "B.main", "B_main.fromremote", "B_main.toremote"},
    {"B", "async_toremote", "B.async_toremote", "B_async_toremote.fromremote", "B_async_toremote.toremote"},
    {"B", "async_fromremote", "B.async_fromremote", "B_async_fromremote.fromremote",
     "B_async_fromremote.toremote"},
    {"", "main", ".main", "_main.fromremote", "_main.toremote"},
    {"a.b", "main", "a.b.main", "a.b_main.fromremote", "a.b_main.toremote"},
    {"a_b", "async_toremote", "a_b.async_toremote", "a_b_async_toremote.fromremote",
     "a_b_async_toremote.toremote"},
};

TEST(ObjectNamesTest, NamesJoinBaseChannelAndRoleUnchanged) {
  for (const NamesCase& c : kNamesCases) {
    SCOPED_TRACE(std::string("base '") + c.base + "' channel " + c.channel);
    const Remote::ChannelObjectNames names = Remote::channelObjectNames(c.base, c.channel);
    EXPECT_EQ(names.segment, c.segment);
    EXPECT_EQ(names.fromRemote, c.fromRemote);
    EXPECT_EQ(names.toRemote, c.toRemote);
    // The functions that build a single name must agree with the struct.
    EXPECT_EQ(Remote::segmentName(c.base, c.channel), c.segment);
    EXPECT_EQ(Remote::semaphoreName(c.base, c.channel, Remote::kToRemoteRole), c.toRemote);
  }
}

TEST(RemoteExceptionTest, TwoTextConstructorKeepsBothTexts) {
  // The trailing newline must survive in detail().
  const Remote::RemoteException error(Remote::RemoteException::kReleasingSemaphore, "some text\n");
  EXPECT_EQ(error.message(), "Error Releasing Semaphore");
  EXPECT_EQ(error.detail(), "some text\n");
  EXPECT_EQ(error.errorNumber(), 0);
}

}  // namespace
