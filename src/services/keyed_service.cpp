// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/keyed_service.h"

#include <algorithm>

#include "protocol/buffer_arg.h"
#include "protocol/message_catalogue.h"
#include "services/buffer_reply.h"
#include "services/entry_support.h"

namespace Remote {

// The fields written and read below: the key, a buffer, the status.
static_assert(hasKinds<services::GetPassword, Text, BufferKind, Status> &&
              hasKinds<services::GetFilePath, Text, BufferKind, Status>);

namespace {

// Overwrites the message last received into the call buffer with zeros. Only for a reply that has
// been read completely: nothing is parsed from the call buffer after this, and the next message is
// written over it from the first byte.
void wipeReceived(RemoteCall& call) {
  static const unsigned char kZeros[512] = {};
  uint32_t left = call.receivedLength();
  call.reset();
  while (left > 0) {
    const uint32_t n = std::min<uint32_t>(left, sizeof kZeros);
    call.writeBytes(kZeros, n);
    left -= n;
  }
  call.reset();
}

}  // namespace

uint32_t keyedService(const char* message, Secrecy secrecy, int32_t handle, const char* text, char* buffer,
                      uint32_t capacity, uint32_t* size, int32_t* status) noexcept {
  return runMainEntry(message, [&](Process& process) -> uint32_t {
    RemoteCall& call = process.mainCall();
    call.startRequest(message, handle);
    call.writeString(text);
    BufferArg::caller(buffer, capacity, size).write(call);
    call.writeInt(statusValue(status));
    if (!callHost(process)) return kChannelFailedResult;

    const uint32_t result = call.readUint();
    skipString(call);
    BufferReply reply;
    reply.read(call);
    const int32_t newStatus = call.readInt();
    const bool malformed = call.readFailed();
    if (!malformed) {
      reply.commitTo(buffer, capacity, size);
      commitStatus(status, newStatus);
    }
    if (secrecy == Secrecy::Secret) {
      wipeReceived(call);
      // This end holds the main channel's turn until it sends again, so the segment is its to wipe.
      process.mainChannel().connector().wipeLastReceived();
    }
    return malformed ? kChannelFailedResult : result;
  });
}

}  // namespace Remote
