// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/buffer_reply.h"

#include <algorithm>
#include <cstring>

namespace Remote {

void BufferReply::read(RemoteCall& call) {
  size_ = call.readUint();
  const int32_t present = call.readInt();
  bytes_ = present != 0 ? call.readView(size_) : nullptr;
}

void BufferReply::commitTo(char* buffer, uint32_t capacity, uint32_t* size) const {
  if (bytes_ != nullptr && buffer != nullptr) {
    // A size above the capacity announced: the first capacity bytes are kept, the rest is dropped.
    const uint32_t copied = std::min(size_, capacity);
    if (copied > 0) std::memcpy(buffer, bytes_, copied);
  }
  if (size != nullptr) *size = size_;
}

}  // namespace Remote
