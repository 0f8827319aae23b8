// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "dispatch/module_fetch_block.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "protocol/row_block.h"

namespace Remote {

// Owns two parallel arrays and the malloc blocks placed in them. Each fetch runs prepare(), the
// module's filling, adopt() and then write(); only adopted entries are written or freed. Values
// must be freed before the arrays, which hold the only pointers to them.
ModuleFetchBlock::~ModuleFetchBlock() {
  freeValues();
  freeArrays();
}

void ModuleFetchBlock::prepare(uint32_t count) {
  freeValues();
  // Arrays of 100 entries serve a fetch of 40 with just the first 40 cleared; a capacity of 0
  // means there are none to reuse.
  if (count <= capacity_ && capacity_ != 0 && capacity_ <= kKeptEntries) {
    std::memset(values_, 0, sizeof(unsigned char*) * count);
    std::memset(lengths_, 0, sizeof(uint32_t) * count);
    return;
  }
  freeArrays();
  // calloc may return null for zero entries, which would pass for a failure below.
  const uint32_t entries = count == 0 ? 1 : count;
  values_ = static_cast<unsigned char**>(std::calloc(entries, sizeof(unsigned char*)));
  lengths_ = static_cast<uint32_t*>(std::calloc(entries, sizeof(uint32_t)));
  if (values_ == nullptr || lengths_ == nullptr) {
    freeArrays();
    throw std::bad_alloc();
  }
  capacity_ = entries;
}

void ModuleFetchBlock::adopt(uint32_t entries) { adopted_ = entries < capacity_ ? entries : capacity_; }

void ModuleFetchBlock::write(RemoteCall& call) const {
  call.writeUint(adopted_);
  for (uint32_t i = 0; i < adopted_; ++i) {
    writeRowEntry(call, values_[i] == nullptr, values_[i], lengths_[i]);
  }
}

void ModuleFetchBlock::freeValues() {
  for (uint32_t i = 0; i < adopted_; ++i) std::free(values_[i]);
  adopted_ = 0;
}

void ModuleFetchBlock::freeArrays() {
  std::free(values_);
  std::free(lengths_);
  values_ = nullptr;
  lengths_ = nullptr;
  capacity_ = 0;
}

}  // namespace Remote
