// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The module's own output buffer as the buffer argument of a host service: the request part is its
// capacity; the reply part (size, presence, then the bytes when present) is read in place from the
// call buffer. Nothing reaches the module's buffer or size until commit(), which the entry calls only
// once the whole reply has been read and found well-formed, so a malformed reply never half-writes
// the module's outputs. (The host's side of a buffer it asks for is ReplyBuffer, which copies the
// bytes into a string of its own.)
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"
#include "protocol/remote_call.h"

namespace Remote {

class ModuleBuffer {
 public:
  // `buffer` holds `capacity` bytes; either it or `size` may be null. Neither is owned.
  ModuleBuffer(char* buffer, uint32_t capacity, uint32_t* size)
      : buffer_(buffer), capacity_(capacity), size_(size) {}

  uint32_t capacity() const { return capacity_; }
  // Reads the reply part; a field that the message cannot hold marks the call's read failed.
  void read(RemoteCall& call);
  // Writes the host's size through the size pointer and copies the bytes, at most the capacity of
  // them, into the buffer. The bytes still point into the call buffer: commit before the call buffer
  // is used again.
  void commit() const;

 private:
  char* buffer_;
  uint32_t capacity_;
  uint32_t* size_;
  uint32_t replySize_ = 0;
  const unsigned char* bytes_ = nullptr;  // null when the reply carries no bytes
};

inline void writeRequest(RemoteCall& call, const ModuleBuffer& arg) { call.writeUint(arg.capacity()); }
inline void readReply(RemoteCall& call, ModuleBuffer& arg) { arg.read(call); }

template <>
struct KindOf<ModuleBuffer> {
  using type = BufferKind;
};

}  // namespace Remote
