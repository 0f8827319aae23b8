// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The POSIX side of the names and texts the system gives the transport: object names with their
// leading slash, and strerror_r's texts.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "transport/object_names.h"
#include "transport/remote_exception.h"

namespace {

TEST(ObjectNamesTest, PlatformNamesOnlyAddTheLeadingSlash) {
  EXPECT_EQ(Remote::platformName("B.main"), "/B.main");
  EXPECT_EQ(Remote::platformName(".main"), "/.main");
}

struct TextCase {
  int errorNumber;
  bool described;
};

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

}  // namespace
