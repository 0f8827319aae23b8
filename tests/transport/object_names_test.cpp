// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/object_names.h"

#include <gtest/gtest.h>

#include <cstring>

#include "transport/remote_exception.h"

namespace {

// One row of the naming table: a base and channel go in, and the three names expected back are
// spelled out as literals, so the test does not repeat the joining it checks.
struct NamesCase {
  const char* base;
  const char* channel;
  const char* segment;
  const char* fromRemote;
  const char* toRemote;
};

// The segment joins base and channel with a dot, the semaphores with an underscore and then a dot
// before the role. An empty base keeps its separator, giving ".main" and "_main.toremote", and
// dots or underscores inside a base pass through unescaped.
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
    // The single-name functions must agree with the struct built above.
    EXPECT_EQ(Remote::segmentName(c.base, c.channel), c.segment);
    EXPECT_EQ(Remote::semaphoreName(c.base, c.channel, Remote::kToRemoteRole), c.toRemote);
  }
}

TEST(ObjectNamesTest, PlatformNamesOnlyAddTheLeadingSlash) {
  EXPECT_EQ(Remote::platformName("B.main"), "/B.main");
  EXPECT_EQ(Remote::platformName(".main"), "/.main");
}

// `described` tells whether the system's text for the number is expected as the detail, or
// "<unknown>".
struct TextCase {
  int errorNumber;
  bool described;
};

// 0 and 99999 need the flag because strerror returns a text even for them, such as glibc's
// "Success" for 0.
constexpr TextCase kTextCases[] = {
    {ENOENT, true}, {EACCES, true}, {EINVAL, true}, {0, false}, {99999, false}};

TEST(RemoteExceptionTest, DetailIsTheSystemsTextOrUnknown) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE("errno " + std::to_string(c.errorNumber));
    const Remote::RemoteException error =
        Remote::RemoteException::fromErrno(Remote::RemoteException::kOpeningSemaphore, c.errorNumber, "x");
    EXPECT_EQ(error.message(), "Error Opening Semaphore");
    EXPECT_EQ(error.detail(),
              c.described ? std::string(std::strerror(c.errorNumber)) : std::string("<unknown>"));
    EXPECT_EQ(error.errorNumber(), c.errorNumber);
    EXPECT_EQ(error.objectName(), "x");
  }
}

// The detail keeps its trailing newline, and without an errno the number reads 0.
TEST(RemoteExceptionTest, TwoTextConstructorKeepsBothTexts) {
  const Remote::RemoteException error(Remote::RemoteException::kReleasingSemaphore, "some text\n");
  EXPECT_EQ(error.message(), "Error Releasing Semaphore");
  EXPECT_EQ(error.detail(), "some text\n");
  EXPECT_EQ(error.errorNumber(), 0);
}

}  // namespace
