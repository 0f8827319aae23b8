// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Report, of the progress table, and Send, of the interaction channel table: one message to the host
// on the asynchronous channel toward it. One implementation serves both, with the message of the
// catalogue as its parameter (services::Report, services::Send: the data as a text, the bytes before
// its first NUL and at most length of them, and the status). The reply's leading name is dropped
// unread, and the text's echo is not used.
//
// Callable from any thread at any time: the whole exchange runs under the process's outbound lock,
// released on every path. Returns the host's result; 23 with the status untouched when the exchange
// fails or its reply is malformed, and also, with nothing sent, when the lock cannot be taken (a failed
// wait, or a lock abandoned by a thread that ended holding it) or no memory is left for the request.
// A transport failure is also kept for the dispatcher of the calling thread (TransportFailure).
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"

namespace Remote {

template <typename Message>
uint32_t messageService(int32_t handle, const char* data, uint32_t length, int32_t* status) noexcept;

}  // namespace Remote
