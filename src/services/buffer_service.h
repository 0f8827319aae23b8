// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The buffer services of the host and context tables: GetHostInformation, GetContextInformation,
// GetParameters, GetDataModel, GetSQLGeneration and GetOutputDataModel. They differ only in the
// message name, so one implementation serves all six.
//
//   request: name, handle, capacity, status
//   reply:   "return", result, size, presence, [size bytes], status
//
// Main thread only, inside an inbound call (else VORN_RESULT_WRONG_THREAD, nothing sent). Returns the
// host's result; 23 when the host could not be reached or its reply was malformed, with buffer, size
// and status untouched. At most `capacity` bytes are written into `buffer`; a null `size` is allowed,
// and so is a null `status` (0 is sent, nothing written back).
#pragma once

#include <cstdint>

namespace Remote {

uint32_t bufferService(const char* message, int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                       int32_t* status) noexcept;

}  // namespace Remote
