// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/message_service.h"

#include <cstring>

#include "process/process.h"
#include "protocol/message_catalogue.h"
#include "protocol/wire_constants.h"
#include "services/entry_support.h"
#include "services/transport_failure.h"

namespace Remote {

// The fields written and read below: the data as a text, the status.
static_assert(hasKinds<services::Report, Text, Status> && hasKinds<services::Send, Text, Status>);

namespace {

// Bytes of data before its first NUL, at most length; nothing for null data.
uint32_t textLength(const char* data, uint32_t length) {
  if (data == nullptr) return 0;
  const void* nul = std::memchr(data, '\0', length);
  return nul == nullptr ? length : static_cast<uint32_t>(static_cast<const char*>(nul) - data);
}

}  // namespace

uint32_t messageService(const char* message, int32_t handle, const char* data, uint32_t length,
                        int32_t* status) noexcept {
  Process* process = Process::instance();
  if (process == nullptr) return kChannelFailedResult;
  try {
    const uint32_t n = textLength(data, length);
    OutboundLock::Guard guard(process->outboundLock());
    RemoteCall& call = process->asyncFromRemoteCall();
    call.startRequest(message, handle);
    call.writeUint(n);
    call.writeBytes(data, n);
    call.writeInt(statusValue(status));
    // A failed exchange brings no reply; reading one would parse the request just written.
    if (!process->callAsync()) return kChannelFailedResult;

    const uint32_t result = call.readUint();
    skipString(call);
    const int32_t newStatus = call.readInt();
    if (call.readFailed()) return kChannelFailedResult;
    commitStatus(status, newStatus);
    return result;
  } catch (const RemoteException& failure) {
    TransportFailure::store(failure);
    return kChannelFailedResult;
  } catch (...) {
    // "mutex acquire failed" from the lock, or no memory for the request.
    return kChannelFailedResult;
  }
}

}  // namespace Remote
