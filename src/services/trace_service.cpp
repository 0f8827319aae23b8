// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/trace_service.h"

#include "protocol/message_catalogue.h"
#include "services/entry_support.h"

namespace Remote {

// The field written below, and the empty text read back.
static_assert(hasKinds<services::Trace, Text>);

void traceService(int32_t handle, const char* text) noexcept {
  runMainEntry(kTrace, [&](Process& process) -> uint32_t {
    RemoteCall& call = process.mainCall();
    call.startRequest(kTrace, handle);
    call.writeString(text);
    if (!callHost(process)) return kChannelFailedResult;
    call.readInt();
    skipString(call);
    return 0;
  });
}

}  // namespace Remote
