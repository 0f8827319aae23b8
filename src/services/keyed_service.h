// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The keyed buffer services of the context table, GetPassword and GetFilePath: a buffer service for a
// named item. One implementation serves both, with the message of the catalogue as its parameter
// (services::<Name>: the key, the buffer, the status). The key's echo in the reply is not used: the
// caller's text never changes.
//
// Rules as for the buffer services (buffer_service.h). A secret (GetPassword) goes from the reply
// straight into the module's buffer: it is never logged, traced or copied elsewhere, and once it is
// copied every other copy in this process is overwritten with zeros: the main call buffer's, the
// main connector's receive buffer's and the shared segment's.
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"

namespace Remote {

enum class Secrecy { Plain, Secret };

// Built for the two messages above.
template <typename Message>
uint32_t keyedService(Secrecy secrecy, int32_t handle, const char* text, char* buffer, uint32_t capacity,
                      uint32_t* size, int32_t* status) noexcept;

}  // namespace Remote
