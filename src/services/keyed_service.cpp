// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/keyed_service.h"

#include <algorithm>
#include <cstring>

#include "protocol/message_ends.h"
#include "services/entry_support.h"
#include "services/module_buffer.h"

namespace Remote {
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

template <typename Message>
uint32_t keyedService(Secrecy secrecy, int32_t handle, const char* text, char* buffer, uint32_t capacity,
                      uint32_t* size, int32_t* status) noexcept {
  return runMainEntry(Message::name, [&](Process& process) -> uint32_t {
    RemoteCall& call = process.mainCall();
    // The caller's text is never changed: the host's echo of it is passed over.
    TextSpan key{text, text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0};
    ModuleBuffer answer(buffer, capacity, size);
    Status s{statusValue(status)};
    writeRequestOf<Message>(call, handle, key, answer, s);
    if (!callHost(process)) return kChannelFailedResult;

    const uint32_t result = readReplyOf<Message>(call, key, answer, s);
    const bool malformed = call.readFailed();
    if (!malformed) {
      answer.commit();
      commitStatus(status, s.value);
    }
    if (secrecy == Secrecy::Secret) {
      wipeReceived(call);
      // This end holds the main channel's turn until it sends again, so the segment is its to wipe.
      process.mainChannel().connector().wipeLastReceived();
    }
    return malformed ? kChannelFailedResult : result;
  });
}

// The two messages the context table binds.
template uint32_t keyedService<services::GetPassword>(Secrecy, int32_t, const char*, char*, uint32_t,
                                                      uint32_t*, int32_t*) noexcept;
template uint32_t keyedService<services::GetFilePath>(Secrecy, int32_t, const char*, char*, uint32_t,
                                                      uint32_t*, int32_t*) noexcept;

}  // namespace Remote
