// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/message_service.h"

#include <cstring>

#include "process/process.h"
#include "process/transport_failure.h"
#include "protocol/message_ends.h"
#include "services/entry_support.h"

namespace Remote {
namespace {

// Bytes of data before its first NUL, at most length; nothing for null data.
uint32_t textLength(const char* data, uint32_t length) {
  if (data == nullptr) return 0;
  const void* nul = std::memchr(data, '\0', length);
  return nul == nullptr ? length : static_cast<uint32_t>(static_cast<const char*>(nul) - data);
}

}  // namespace

template <typename Message>
uint32_t messageService(int32_t handle, const char* data, uint32_t length, int32_t* status) noexcept {
  Process* process = Process::instance();
  if (process == nullptr) return kChannelFailedResult;
  try {
    TextSpan text{data, textLength(data, length)};
    Status s{statusValue(status)};
    OutboundLock::Guard guard(process->outboundLock());
    RemoteCall& call = process->asyncFromRemoteCall();
    writeRequestOf<Message>(call, handle, text, s);
    // A failed exchange brings no reply; reading one would parse the request just written.
    if (!process->callAsync()) return kChannelFailedResult;

    const uint32_t result = readReplyOf<Message>(call, text, s);
    if (call.readFailed()) return kChannelFailedResult;
    commitStatus(status, s.value);
    return result;
  } catch (const RemoteException& failure) {
    TransportFailure::store(failure);
    return kChannelFailedResult;
  } catch (...) {
    // "mutex acquire failed" from the lock, or no memory for the request.
    return kChannelFailedResult;
  }
}

// The messages of the progress and the interaction channel tables.
template uint32_t messageService<services::Report>(int32_t, const char*, uint32_t, int32_t*) noexcept;
template uint32_t messageService<services::Send>(int32_t, const char*, uint32_t, int32_t*) noexcept;

}  // namespace Remote
