// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/trace_service.h"

#include <cstring>

#include "protocol/message_ends.h"
#include "services/entry_support.h"

namespace Remote {

void traceService(int32_t handle, const char* text) noexcept {
  using Message = services::Trace;
  runMainEntry(Message::name, [&](Process& process) -> uint32_t {
    RemoteCall& call = process.mainCall();
    TextSpan trace{text, text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0};
    writeRequestOf<Message>(call, handle, trace);
    if (!callHost(process)) return kChannelFailedResult;
    // The result and the text's echo are passed over: Trace reports nothing.
    readReplyOf<Message>(call, trace);
    return 0;
  });
}

}  // namespace Remote
