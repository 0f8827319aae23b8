// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The buffer services of the host and context tables: GetHostInformation, GetContextInformation,
// GetParameters, GetDataModel, GetSQLGeneration and GetOutputDataModel. They differ only in their
// message of the catalogue (services::<Name>, protocol/message_catalogue.h: the buffer and the
// status), which one implementation takes as its parameter.
//
// Main thread only, inside an inbound call (else VORN_RESULT_WRONG_THREAD, nothing sent). Returns the
// host's result; 23 when the host could not be reached or its reply was malformed, with buffer, size
// and status untouched. At most `capacity` bytes are written into `buffer`; a null `size` is allowed,
// and so is a null `status` (0 is sent, nothing written back).
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"

namespace Remote {

// Built for the six messages above.
template <typename Message>
uint32_t bufferService(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                       int32_t* status) noexcept;

}  // namespace Remote
