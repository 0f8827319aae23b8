// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What every service entry needs at the boundary to the module: the thread rule of the main channel,
// the nested outbound call with its failures kept for the dispatcher, and a catch-all so that no C++
// exception reaches the module's frames.
//
// Thread safety: the main-channel helpers may be asked from any thread; they act only on the thread
// that is serving an inbound call on the main channel.
#pragma once

#include <cstdint>

#include <vorn/module.h>

#include "check/refused_calls.h"
#include "process/process.h"
#include "protocol/remote_call.h"
#include "protocol/wire_constants.h"

namespace Remote {

// What a main-channel entry returns when called from a thread that is not serving an inbound call.
inline constexpr uint32_t kWrongThreadResult = VORN_RESULT_WRONG_THREAD;

// The process, when the calling thread is serving an inbound call on its main channel; else null.
Process* servingProcess();

// The nested outbound call of a main-channel entry. False when the call reported a failed channel or
// when an exception left it; such an exception (a transport failure, or one raised while serving the
// host's requests in between) is kept for the dispatcher (TransportFailure) and not raised here.
bool callHost(Process& process);

// The status value sent with a request; a null status pointer sends 0.
inline int32_t statusValue(const int32_t* status) { return status != nullptr ? *status : 0; }
inline void commitStatus(int32_t* status, int32_t value) {
  if (status != nullptr) *status = value;
}

// Runs `body(process)` as the main-channel entry `entry` (its message name): from a thread that is not
// serving an inbound call it returns kWrongThreadResult without touching anything (the checking mode
// records the refusal); an exception from the entry's own work (no
// memory for a request or a block) returns 23 with the outputs as the body left them, which it keeps
// untouched until the reply has been checked.
template <typename Body>
uint32_t runMainEntry(const char* entry, Body&& body) noexcept {
  Process* process = servingProcess();
  if (process == nullptr) {
    RefusedCalls::note(entry);
    return kWrongThreadResult;
  }
  try {
    return body(*process);
  } catch (...) {
    return kChannelFailedResult;
  }
}

}  // namespace Remote
