// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/module_buffer.h"

#include <algorithm>
#include <cstring>

namespace Remote {

void ModuleBuffer::read(RemoteCall& call) {
  replySize_ = call.readUint();
  const int32_t present = call.readInt();
  bytes_ = present != 0 ? call.readView(replySize_) : nullptr;
}

void ModuleBuffer::commit() const {
  if (bytes_ != nullptr && buffer_ != nullptr) {
    // A size above the capacity announced: the first capacity bytes are kept, the rest is dropped.
    const uint32_t copied = std::min(replySize_, capacity_);
    if (copied > 0) std::memcpy(buffer_, bytes_, copied);
  }
  if (size_ != nullptr) *size_ = replySize_;
}

}  // namespace Remote
