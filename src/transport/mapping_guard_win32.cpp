// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Windows: a section keeps the size it was created with for as long as any view of it exists, so no
// process can take a guarded view's pages away, and there is no fault to survive. A guard guards
// nothing and is never lost.

#include "transport/mapping_guard.h"

namespace Remote {

void MappingGuard::arm(const void* address, std::size_t length, Refill refill) {
  (void)address;
  (void)length;
  (void)refill;
}

void MappingGuard::disarm() {}

}  // namespace Remote
