// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/row_block.h"

#include <cstring>
#include <limits>
#include <new>

namespace Remote {

void RowBlock::resize(uint32_t n) {
  if (n > allocated_) {
    if (n > std::numeric_limits<uint32_t>::max() / 4) throw std::bad_alloc();
    release();
    values_.resize(n);
    lengths_.assign(n, 0);
    capacities_.assign(n, 0);
    nulls_.assign(n, false);
    allocated_ = n;
  }
  count_ = n;
}

void RowBlock::setValue(uint32_t i, const unsigned char* bytes, uint32_t n) {
  nulls_[i] = false;
  lengths_[i] = n;
  // An entry always has storage once it held a value, so that an empty value is a valid pointer
  // and never mistaken for a null one.
  if (n > capacities_[i] || !values_[i]) {
    values_[i].reset(new unsigned char[static_cast<size_t>(n) + 1]());
    capacities_[i] = n;
  }
  if (n > 0) std::memcpy(values_[i].get(), bytes, n);
}

void writeRowEntry(RemoteCall& call, bool isNull, const unsigned char* bytes, uint32_t n) {
  call.writeEntry(isNull, bytes, n);
}

void RowBlock::write(RemoteCall& call) const {
  if (incoming_) return;
  call.writeUint(count_);
  for (uint32_t i = 0; i < count_; ++i) writeRowEntry(call, nulls_[i], values_[i].get(), lengths_[i]);
}

void RowBlock::read(RemoteCall& call) {
  if (!incoming_) return;
  const uint32_t n = call.readUint();
  // Every entry takes at least its flag byte, so a count above the bytes left cannot be genuine;
  // refusing it here keeps a hostile count from sizing the arrays.
  if (call.readFailed() || n > call.remaining()) {
    call.failRead();
    return;
  }
  resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned char* bytes = nullptr;
    uint32_t m = 0;
    if (!call.readEntry(bytes, m)) {
      count_ = 0;  // a cut message delivers no entries at all
      return;
    }
    if (bytes == nullptr) {
      setNull(i);
    } else {
      setValue(i, bytes, m);
    }
  }
}

void RowBlock::release() {
  values_.clear();
  lengths_.clear();
  capacities_.clear();
  nulls_.clear();
  allocated_ = 0;
  count_ = 0;
}

}  // namespace Remote
