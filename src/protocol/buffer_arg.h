// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// An output buffer argument: a caller's buffer with a capacity that comes back filled with an actual
// size. On the caller's side (incoming) the request carries the capacity and the reply the size, a
// presence integer and the bytes; on the callee's side the block is one of at least the capacity
// asked, the call buffer's scratch block when it is large enough, handed back on release.
#pragma once

#include <cstdint>

#include "protocol/remote_call.h"

namespace Remote {

struct BufferArg {
  // Caller side: the module's buffer, never released here.
  static BufferArg caller(char* data, uint32_t capacity, uint32_t* sizeRef);
  // Callee side: empty until read() takes the block the request asks for from the call buffer's
  // scratch.
  static BufferArg callee();

  BufferArg() = default;
  BufferArg(const BufferArg&) = delete;
  BufferArg& operator=(const BufferArg&) = delete;
  BufferArg(BufferArg&& other) noexcept;
  BufferArg& operator=(BufferArg&&) = delete;
  ~BufferArg() { release(); }

  uint32_t& sizeVariable() { return sizeRef != nullptr ? *sizeRef : localSize; }

  // Caller side: the capacity. Callee side: size, presence and, when present, the bytes; a size above
  // the capacity sends the capacity's bytes with a matching size. Large bytes in the call buffer's
  // scratch block go into the message in place (RemoteCall::writeInPlace), with the block: the
  // argument is empty afterwards.
  void write(RemoteCall& call);
  // Caller side: the size variable takes the peer's size; at most capacity bytes are copied and the
  // rest is passed over. Callee side: reads the capacity and takes a block of at least that much.
  void read(RemoteCall& call);
  void release();

  char* data = nullptr;
  uint32_t capacity = 0;
  uint32_t* sizeRef = nullptr;
  uint32_t localSize = 0;
  bool present = false;
  bool incoming = false;
  bool owned = false;

 private:
  ScratchLease block_;  // callee side: what data points into
};

}  // namespace Remote
