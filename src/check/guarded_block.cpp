// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check/guarded_block.h"

#include "check/overrun_trap.h"
#include "check/page_memory.h"

namespace Remote {

GuardedBlock::GuardedBlock(size_t bytes) : size_(bytes) {
  if (bytes == 0) {
    OverrunTrap::watchNullPage();
    watchesNullPage_ = valid_ = true;
    return;
  }
  const size_t page = pageSize();
  const size_t body = (bytes + page - 1) / page * page;
  if (body < bytes) return;  // the size wrapped around
  mappingLength_ = body + page;
  void* mapping = mapPages(mappingLength_);
  if (mapping == nullptr) return;
  char* guard = static_cast<char*>(mapping) + body;
  if (!protectPages(guard, page)) {
    unmapPages(mapping, mappingLength_);
    return;
  }
  mapping_ = mapping;
  data_ = guard - bytes;
  slot_ = OverrunTrap::watch(guard, page);
  valid_ = true;
}

GuardedBlock::~GuardedBlock() {
  if (watchesNullPage_) OverrunTrap::unwatchNullPage();
  OverrunTrap::unwatch(slot_);
  if (mapping_ != nullptr) unmapPages(mapping_, mappingLength_);
}

}  // namespace Remote
