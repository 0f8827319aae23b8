// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Where Windows differs: the objects' security descriptor (the current user alone, the counterpart
// of mode 0600), and names that go with the last handle rather than by removal.

#include <windows.h>

#include <aclapi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "transport/connector_failure_fixture.h"
#include "transport/segment_layout.h"

namespace {

using Remote::SharedMemoryConnector;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using vorn::test::ConnectorFailureTest;
using vorn::test::leftoverObjects;
using Role = SharedMemoryConnector::Role;

std::vector<unsigned char> currentUser() {
  HANDLE token = nullptr;
  EXPECT_NE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token), 0);
  DWORD length = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &length);
  std::vector<unsigned char> record(length);
  EXPECT_NE(::GetTokenInformation(token, TokenUser, record.data(), length, &length), 0);
  ::CloseHandle(token);
  return record;
}

// Checks that `object` is owned by `user` and that its DACL, protected from inheritance, allows
// that user alone.
void expectForUserAlone(HANDLE object, PSID user) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(
      ::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor),
      static_cast<DWORD>(ERROR_SUCCESS));
  std::unique_ptr<void, decltype(&::LocalFree)> release(descriptor, &::LocalFree);
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(::EqualSid(owner, user));
  ASSERT_NE(dacl, nullptr) << "a null DACL would let everyone in";
  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_NE(::GetAce(dacl, 0, &entry), 0);
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), user));
}

TEST_F(ConnectorFailureTest, HostCreatesTheNamedObjectsForItsUserAlone) {
  const std::vector<unsigned char> record = currentUser();
  ASSERT_FALSE(record.empty());
  PSID user = reinterpret_cast<const TOKEN_USER*>(record.data())->User.Sid;
  SharedMemoryConnector host(base_, "async_toremote", Role::Host, 112);
  const Remote::ChannelObjectNames names = Remote::channelObjectNames(base_, "async_toremote");
  {
    SCOPED_TRACE(names.segment);
    HANDLE segment = ::OpenFileMappingA(READ_CONTROL, FALSE, names.segment.c_str());
    ASSERT_NE(segment, nullptr);
    expectForUserAlone(segment, user);
    ::CloseHandle(segment);
  }
  for (const std::string& name : {names.fromRemote, names.toRemote}) {
    SCOPED_TRACE(name);
    HANDLE semaphore = ::OpenSemaphoreA(READ_CONTROL, FALSE, name.c_str());
    ASSERT_NE(semaphore, nullptr);
    expectForUserAlone(semaphore, user);
    ::CloseHandle(semaphore);
  }
}

// A segment and semaphores under the channel's names whose owner is the machine's Users group, not
// this user; this user keeps full access through the DACL. Null when the system refuses to give an
// object another owner (Windows asks for a privilege for that; wine does not).
struct ForeignObjects {
  HANDLE segment = nullptr;
  HANDLE semaphores[2] = {nullptr, nullptr};
  ~ForeignObjects() {
    for (HANDLE handle : {segment, semaphores[0], semaphores[1]}) {
      if (handle != nullptr) ::CloseHandle(handle);
    }
  }
};

bool giveToUsers(HANDLE object) {
  unsigned char users[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof users;
  if (::CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size) == 0) return false;
  return ::SetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, users, nullptr, nullptr,
                           nullptr) == ERROR_SUCCESS;
}

TEST_F(ConnectorFailureTest, TheRemoteRefusesObjectsOwnedByAnotherAccount) {
  const Remote::ChannelObjectNames names = Remote::channelObjectNames(base_, "main");
  ForeignObjects foreign;
  foreign.segment =
      ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 112, names.segment.c_str());
  ASSERT_NE(foreign.segment, nullptr);
  void* view = ::MapViewOfFile(foreign.segment, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  Remote::storeWord(static_cast<unsigned char*>(view), 112);
  ::UnmapViewOfFile(view);
  if (!giveToUsers(foreign.segment)) GTEST_SKIP() << "the system does not let this test give an object away";

  const auto refused = constructionError(base_);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message(), "Error Opening File Mapping");
  EXPECT_EQ(refused->errorNumber(), ERROR_ACCESS_DENIED);

  // The segment back to this user: now the first semaphore is the one given away.
  const std::vector<unsigned char> record = currentUser();
  ASSERT_EQ(::SetSecurityInfo(foreign.segment, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION,
                              reinterpret_cast<const TOKEN_USER*>(record.data())->User.Sid, nullptr, nullptr,
                              nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  foreign.semaphores[0] = ::CreateSemaphoreA(nullptr, 0, 1, names.fromRemote.c_str());
  foreign.semaphores[1] = ::CreateSemaphoreA(nullptr, 0, 1, names.toRemote.c_str());
  ASSERT_NE(foreign.semaphores[0], nullptr);
  ASSERT_NE(foreign.semaphores[1], nullptr);
  ASSERT_TRUE(giveToUsers(foreign.semaphores[0]));
  const auto semaphoreRefused = constructionError(base_);
  ASSERT_TRUE(semaphoreRefused.has_value());
  EXPECT_EQ(semaphoreRefused->message(), "Error Opening Semaphore");
  EXPECT_EQ(semaphoreRefused->errorNumber(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(semaphoreRefused->objectName(), names.fromRemote);
}

TEST_F(ConnectorFailureTest, NamesGoWithTheLastHandleWhicheverEndHoldsIt) {
  auto host = std::make_unique<SharedMemoryConnector>(base_, "main", Role::Host, 112);
  auto remote = std::make_unique<SharedMemoryConnector>(base_, "main", Role::Remote);
  host->removeNames();
  EXPECT_THAT(leftoverObjects(base_), SizeIs(3)) << "no end can take a name away while it is open";
  host.reset();
  EXPECT_THAT(leftoverObjects(base_), SizeIs(3)) << "the remote still holds them";
  remote.reset();
  EXPECT_THAT(leftoverObjects(base_), IsEmpty());
}

}  // namespace
