// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/object_security_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace Remote {
namespace {

// A token information record of the current process, or empty.
std::vector<unsigned char> tokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return {};
  DWORD length = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &length);
  std::vector<unsigned char> record(length);
  if (length == 0 || ::GetTokenInformation(token, kind, record.data(), length, &length) == 0) record.clear();
  ::CloseHandle(token);
  return record;
}

// The user this process runs as, in SDDL's string form; empty when unknown.
std::string currentUserSid() {
  const std::vector<unsigned char> record = tokenInformation(TokenUser);
  if (record.empty()) return {};
  char* text = nullptr;
  if (::ConvertSidToStringSidA(reinterpret_cast<const TOKEN_USER*>(record.data())->User.Sid, &text) == 0)
    return {};
  std::string sid(text);
  ::LocalFree(text);
  return sid;
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
  const std::string user = currentUserSid();
  if (user.empty()) return;
  // Owner: the user. Protected DACL, one entry: all access for the user. Nobody else, not even an
  // administrator without taking ownership first, may open the object.
  const std::string sddl = "O:" + user + "D:P(A;;GA;;;" + user + ")";
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                             nullptr) == 0) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

bool ownedByAnotherUser(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = owner == nullptr;  // an object without an owner is no other user's
  const std::vector<unsigned char> user = tokenInformation(TokenUser);
  if (!ours && !user.empty())
    ours = ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  const std::vector<unsigned char> defaultOwner = tokenInformation(TokenOwner);
  if (!ours && !defaultOwner.empty()) {
    ours = ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner);
  }
  if (!ours) ours = ::IsWellKnownSid(owner, WinLocalSystemSid);
  ::LocalFree(descriptor);
  return !ours;
}

}  // namespace Remote
