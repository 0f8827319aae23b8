// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The keyed buffer services of the context table, GetPassword and GetFilePath: a buffer service for a
// named item. One implementation serves both.
//
//   request: name, handle, text, capacity, status
//   reply:   "return", result, a string (not used: the caller's text never changes), size, presence,
//            [size bytes], status
//
// Rules as for the buffer services (buffer_service.h). A secret (GetPassword) goes from the reply
// straight into the module's buffer: it is never logged, traced or copied elsewhere, and its bytes in
// the main call buffer are overwritten with zeros once copied. (The copy that the transport keeps in
// its shared segment is the transport's and is overwritten by the messages that follow.)
#pragma once

#include <cstdint>

namespace Remote {

enum class Secrecy { Plain, Secret };

uint32_t keyedService(const char* message, Secrecy secrecy, int32_t handle, const char* text, char* buffer,
                      uint32_t capacity, uint32_t* size, int32_t* status) noexcept;

}  // namespace Remote
