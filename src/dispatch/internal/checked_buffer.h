// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The checking mode's placement of the buffers the module writes into: outside that mode the module
// gets the call's own block; inside it, a GuardedBlock of the same capacity whose end touches an
// inaccessible page, copied back into the call's block once the module has returned (capacity 0:
// null, as always, with the null page watched). A block that cannot be mapped falls back to the
// call's own.
#pragma once

#include <algorithm>
#include <cstring>

#include "check/check_mode.h"
#include "check/guarded_block.h"
#include "protocol/buffer_arg.h"

namespace Remote::internal {

// Runs `write(char* data)`, the module operation that fills `buffer`, and returns its result.
template <typename Write>
uint32_t writeChecked(BufferArg& buffer, Write&& write) {
  if (!CheckMode::enabled()) return write(buffer.data);
  GuardedBlock guarded(buffer.capacity);
  if (!guarded.valid()) return write(buffer.data);
  const uint32_t result = write(guarded.data());
  if (buffer.capacity > 0) std::memcpy(buffer.data, guarded.data(), buffer.capacity);
  return result;
}

// Runs `fetch(values, lengths)`, the module's bulk fetch into arrays of `count` entries, and returns
// its result. In the checking mode the module fills guarded arrays (zeroed, like the block's), which
// are then copied into the block's `values` and `lengths`.
template <typename Fetch>
uint32_t fetchChecked(uint32_t count, unsigned char** values, uint32_t* lengths, Fetch&& fetch) {
  // No entries: the block's own arrays, which the module must not touch anyway.
  if (!CheckMode::enabled() || count == 0) return fetch(values, lengths);
  GuardedBlock guardedValues(static_cast<size_t>(count) * sizeof(unsigned char*));
  GuardedBlock guardedLengths(static_cast<size_t>(count) * sizeof(uint32_t));
  if (!guardedValues.valid() || !guardedLengths.valid()) return fetch(values, lengths);
  const uint32_t result = fetch(reinterpret_cast<unsigned char**>(guardedValues.data()),
                                reinterpret_cast<uint32_t*>(guardedLengths.data()));
  std::memcpy(values, guardedValues.data(), guardedValues.size());
  std::memcpy(lengths, guardedLengths.data(), guardedLengths.size());
  return result;
}

}  // namespace Remote::internal
