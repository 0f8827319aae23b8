// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/trace_service.h"

#include "services/entry_support.h"

namespace Remote {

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
