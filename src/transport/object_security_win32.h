// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Windows only: the access of the transport's named objects, the counterpart of mode 0600 and of
// the owner check of the POSIX files. The host end creates every object with ownerOnly(), whose
// descriptor names the current user as owner and grants all access to that user alone; the remote
// end refuses an object whose owner is another user (ownedByAnotherUser), so that another local
// user cannot feed it through objects made under a guessed name first.
//
// Thread safety: any thread.
#pragma once

#include <windows.h>

#include <memory>

namespace Remote {

class OwnerOnlySecurity {
 public:
  // Builds the descriptor; valid() is false (GetLastError() says why) when the system refused.
  OwnerOnlySecurity();
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  bool valid() const { return descriptor_ != nullptr; }
  // For the creating calls; handles made with it are not inherited.
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// True when the object behind `object` is owned by neither the user this process runs as (its
// token's user, or the default owner its token gives new objects) nor the system (LocalSystem,
// the counterpart of root). False too when the owner cannot be read: the handle was opened by name
// with full access, which the object's own descriptor granted.
bool ownedByAnotherUser(HANDLE object);

}  // namespace Remote
