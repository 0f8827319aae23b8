// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/buffer_service.h"

#include "protocol/buffer_arg.h"
#include "protocol/message_catalogue.h"
#include "services/buffer_reply.h"
#include "services/entry_support.h"

namespace Remote {

// The fields written and read below: a buffer (capacity; size, presence, bytes) and the status.
static_assert(hasKinds<services::GetHostInformation, BufferKind, Status> &&
              hasKinds<services::GetContextInformation, BufferKind, Status> &&
              hasKinds<services::GetParameters, BufferKind, Status> && hasKinds<services::GetDataModel, BufferKind, Status> &&
              hasKinds<services::GetSQLGeneration, BufferKind, Status> &&
              hasKinds<services::GetOutputDataModel, BufferKind, Status>);

// Builds the request and parses the reply in the same call buffer, so every request field must be
// written before callHost() and nothing of the request can be read after it.
uint32_t bufferService(const char* message, int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                       int32_t* status) noexcept {
  return runMainEntry(message, [&](Process& process) -> uint32_t {
    RemoteCall& call = process.mainCall();
    call.startRequest(message, handle);
    BufferArg::caller(buffer, capacity, size).write(call);
    call.writeInt(statusValue(status));
    if (!callHost(process)) return kChannelFailedResult;

    const uint32_t result = call.readUint();
    BufferReply reply;
    reply.read(call);
    const int32_t newStatus = call.readInt();
    // One check covers all the reads above, so it must stay ahead of both commits.
    if (call.readFailed()) return kChannelFailedResult;
    // With capacity 10 and a reply of 25 bytes, 10 are copied but *size becomes 25, which tells
    // the caller that the data was cut.
    reply.commitTo(buffer, capacity, size);
    commitStatus(status, newStatus);
    // The host's result is not examined here: outputs are committed whatever its value.
    return result;
  });
}

}  // namespace Remote
