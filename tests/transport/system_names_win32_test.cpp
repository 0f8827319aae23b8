// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The Windows side of the names and texts the system gives the transport: object names as they
// are, and FormatMessageA's texts with their own line ending. The system's wording differs from
// one Windows (and wine) to another: the cases check where a text comes from, not its words.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "transport/object_names.h"
#include "transport/remote_exception.h"

namespace {

TEST(ObjectNamesTest, PlatformNamesAreTheNamesThemselves) {
  for (const char* name : {"B.main", ".main", "_main.toremote", "a.b_main.fromremote"}) {
    EXPECT_EQ(Remote::platformName(name), name);
  }
}

TEST(RemoteExceptionTest, DetailIsTheSystemsOwnTextWithItsLineEnding) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_NAME}) {
    SCOPED_TRACE("error " + std::to_string(code));
    const Remote::RemoteException error = Remote::RemoteException::fromErrno(
        Remote::RemoteException::kOpeningSemaphore, static_cast<int>(code), "x");
    EXPECT_EQ(error.message(), "Error Opening Semaphore");
    EXPECT_EQ(error.errorNumber(), static_cast<int>(code));
    ASSERT_GE(error.detail().size(), 2u);
    EXPECT_NE(error.detail(), "<unknown>");
    EXPECT_EQ(error.detail().back(), '\n') << "the system's line ending is kept: " << error.detail();
  }
}

// Some of the system's texts hold inserts ("%1 is not a valid Win32 application."): nothing fills
// them here, and the text comes as the system keeps it, inserts and all, rather than no text at all.
TEST(RemoteExceptionTest, ATextWithInsertsIsGivenWithTheInsertsUnfilled) {
  for (const DWORD code : {ERROR_BAD_EXE_FORMAT, ERROR_MR_MID_NOT_FOUND}) {
    SCOPED_TRACE("error " + std::to_string(code));
    const std::string text = Remote::RemoteException::systemText(static_cast<int>(code));
    EXPECT_NE(text, "<unknown>");
    EXPECT_NE(text.find('%'), std::string::npos) << text;
  }
}

TEST(RemoteExceptionTest, ACodeTheSystemHasNoTextForIsUnknown) {
  // The customer bit: no system message is ever defined there.
  const int code = static_cast<int>(0x20000000u | 0x1234u);
  EXPECT_EQ(Remote::RemoteException::systemText(code), "<unknown>");
}

TEST(RemoteExceptionTest, TheLastErrorIsTakenFromTheCallingThread) {
  ASSERT_EQ(::OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "vorn-test-no-such-semaphore"), nullptr);
  const Remote::RemoteException error =
      Remote::RemoteException::fromLastError(Remote::RemoteException::kOpeningSemaphore, "x");
  EXPECT_EQ(error.errorNumber(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.detail(), Remote::RemoteException::systemText(ERROR_FILE_NOT_FOUND));
}

}  // namespace
