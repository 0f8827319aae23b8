// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Trace, of the host table: passes a text to the host's trace (services::Trace: the text alone, no
// status). The reply's result and text are read and dropped.
//
// Returns nothing whatever happens: from a thread that is not serving an inbound call it sends
// nothing, and a host that cannot be reached is not reported (a transport failure is still kept for
// the dispatcher).
#pragma once

#include <cstdint>

namespace Remote {

void traceService(int32_t handle, const char* text) noexcept;

}  // namespace Remote
