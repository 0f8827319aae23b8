// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check/guarded_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include "check/overrun_trap.h"

namespace Remote {

GuardedBlock::GuardedBlock(size_t bytes) : size_(bytes) {
  if (bytes == 0) {
    OverrunTrap::watchNullPage();
    watchesNullPage_ = valid_ = true;
    return;
  }
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, 5000 bytes round up to a body of 8192 and a mapping of 12288.
  const size_t body = (bytes + page - 1) / page * page;
  if (body < bytes) return;  // the size wrapped around
  mappingLength_ = body + page;
  void* mapping = ::mmap(nullptr, mappingLength_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  char* guard = static_cast<char*>(mapping) + body;
  if (::mprotect(guard, page, PROT_NONE) != 0) {
    ::munmap(mapping, mappingLength_);
    return;
  }
  mapping_ = mapping;
  // Right-aligned against the guard: those 5000 bytes start at offset 3192, so the start is
  // page-aligned only for whole pages.
  data_ = guard - bytes;
  slot_ = OverrunTrap::watch(guard, page);
  valid_ = true;
}

GuardedBlock::~GuardedBlock() {
  if (watchesNullPage_) OverrunTrap::unwatchNullPage();
  // Must precede the unmapping: the kernel may reuse the address, and a fault there would pass for
  // an overrun. Slot -1 is ignored.
  OverrunTrap::unwatch(slot_);
  if (mapping_ != nullptr) ::munmap(mapping_, mappingLength_);
}

}  // namespace Remote
