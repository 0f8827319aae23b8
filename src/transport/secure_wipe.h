// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// secureWipe: zeroes bytes that held a message (a password may travel in one) so that the stores
// stay, even where nothing reads the memory again and the compiler could drop them as dead. The
// same on every platform: memset followed by a barrier that makes the memory look read.
#pragma once

#include <cstddef>
#include <cstring>

namespace Remote {

inline void secureWipe(void* bytes, std::size_t length) {
  if (length == 0) return;
  std::memset(bytes, 0, length);
  __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

}  // namespace Remote
