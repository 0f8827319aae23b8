// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/buffer_arg.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Remote {

BufferArg BufferArg::caller(char* data, uint32_t capacity, uint32_t* sizeRef) {
  BufferArg arg;
  arg.data = data;
  arg.capacity = capacity;
  arg.sizeRef = sizeRef;
  arg.incoming = true;
  return arg;
}

BufferArg BufferArg::callee() { return BufferArg(); }

BufferArg::BufferArg(BufferArg&& other) noexcept
    : data(other.data),
      capacity(other.capacity),
      sizeRef(other.sizeRef),
      localSize(other.localSize),
      present(other.present),
      incoming(other.incoming),
      owned(other.owned),
      block_(std::move(other.block_)) {
  other.data = nullptr;
  other.owned = false;
  other.capacity = 0;
}

void BufferArg::write(RemoteCall& call) {
  if (incoming) {
    call.writeUint(capacity);
    return;
  }
  uint32_t size = sizeVariable();
  // A module that claims more than its buffer holds sends only what the buffer holds.
  if (present && (size > capacity || data == nullptr)) size = data == nullptr ? 0 : capacity;
  call.writeUint(present ? size : sizeVariable());
  call.writeInt(present ? 1 : 0);
  if (!present || size == 0) return;
  // A large answer in a block of the call buffer's scratch is sent from there; the call buffer
  // keeps the block until the message is done with.
  if (owned && size >= RemoteCall::kInPlaceBytes && block_.data() == reinterpret_cast<unsigned char*>(data)) {
    call.writeInPlace(std::move(block_), size);
    // The block is the call buffer's now: nothing here may point into it any more.
    data = nullptr;
    capacity = 0;
    owned = false;
    return;
  }
  call.writeBytes(data, size);
}

void BufferArg::read(RemoteCall& call) {
  if (incoming) {
    const uint32_t size = call.readUint();
    const int32_t hasBytes = call.readInt();
    if (call.readFailed()) return;
    if (hasBytes != 0) {
      const unsigned char* bytes = call.readView(size);
      if (bytes == nullptr) return;
      const uint32_t copied = data == nullptr ? 0 : std::min(size, capacity);
      if (copied > 0) std::memcpy(data, bytes, copied);
    }
    sizeVariable() = size;
    return;
  }
  const uint32_t n = call.readUint();
  release();
  if (call.readFailed()) return;
  if (n > 0) {
    // Not cleared: the module writes what it answers, and only the size it names travels.
    block_ = call.takeScratch(n);
    data = reinterpret_cast<char*>(block_.data());
    owned = true;
  }
  capacity = n;
}

void BufferArg::release() {
  block_.giveBack();
  data = nullptr;
  owned = false;
  capacity = 0;
}

}  // namespace Remote
