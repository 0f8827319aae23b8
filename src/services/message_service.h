// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Report, of the progress table, and Send, of the interaction channel table: one message to the host
// on the asynchronous channel toward it. One implementation serves both.
//
//   request: name, handle, the data as a string (the bytes before the first NUL, at most length), status
//   reply:   a leading name (dropped unread), result, a string (not used), status
//
// Callable from any thread at any time: the whole exchange runs under the process's outbound lock,
// released on every path. Returns the host's result; 23 with the status untouched when the exchange
// fails or its reply is malformed, and also, with nothing sent, when the lock cannot be taken (a failed
// wait, or a lock abandoned by a thread that ended holding it) or no memory is left for the request.
// A transport failure is also kept for the dispatcher of the calling thread (TransportFailure).
#pragma once

#include <cstdint>

namespace Remote {

uint32_t messageService(const char* message, int32_t handle, const char* data, uint32_t length,
                        int32_t* status) noexcept;

}  // namespace Remote
