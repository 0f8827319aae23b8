// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The reply part of a buffer argument of an outbound call (size, presence, then the bytes when
// present), read in place from the call buffer. Nothing reaches the caller's buffer or size until
// commitTo(), which the entry calls only once the whole reply has been read and found well-formed,
// so a malformed reply never half-writes the module's outputs.
#pragma once

#include <cstdint>

#include "protocol/remote_call.h"

namespace Remote {

class BufferReply {
 public:
  // Reads the three fields; a field that the message cannot hold marks the call's read failed.
  void read(RemoteCall& call);
  // Writes the host's size through `size` (when not null) and copies the bytes, at most `capacity`
  // of them, into `buffer` (when not null). The bytes still point into the call buffer: commit before
  // the call buffer is used again.
  void commitTo(char* buffer, uint32_t capacity, uint32_t* size) const;

 private:
  uint32_t size_ = 0;
  const unsigned char* bytes_ = nullptr;  // null when the reply carries no bytes
};

}  // namespace Remote
