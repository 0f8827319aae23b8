// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The header at the start of every segment: three 32-bit little-endian words (segment size, message
// length, chunk length), then the data area that holds the current chunk. Both ends use these.
#pragma once

#include <cstdint>

namespace Remote {

inline constexpr uint32_t kSegmentSizeOffset = 0;
inline constexpr uint32_t kMessageLengthOffset = 4;
inline constexpr uint32_t kChunkLengthOffset = 8;
inline constexpr uint32_t kSegmentHeaderSize = 12;

// Words in the segment are little-endian whatever the machine.
inline uint32_t loadWord(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

inline void storeWord(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
  at[2] = static_cast<unsigned char>(value >> 16);
  at[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace Remote
