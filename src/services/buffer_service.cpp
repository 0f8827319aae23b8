// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/buffer_service.h"

#include "protocol/message_ends.h"
#include "services/entry_support.h"
#include "services/module_buffer.h"

namespace Remote {

// Sends the buffer's capacity and the status to the host in one nested call, then parses the reply
// in place and copies it out once it proves well-formed. The same ModuleBuffer serves both
// directions, so the call buffer must stay untouched between reading and commit.
template <typename Message>
uint32_t bufferService(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                       int32_t* status) noexcept {
  return runMainEntry(Message::name, [&](Process& process) -> uint32_t {
    RemoteCall& call = process.mainCall();
    ModuleBuffer answer(buffer, capacity, size);
    Status s{statusValue(status)};
    writeRequestOf<Message>(call, handle, answer, s);
    // No reply exists to parse here; an exception from the call is already stored for the
    // dispatcher.
    if (!callHost(process)) return kChannelFailedResult;

    const uint32_t result = readReplyOf<Message>(call, answer, s);
    // Bad fields mark the call instead of throwing, so one check after the last field covers them
    // all.
    if (call.readFailed()) return kChannelFailedResult;
    // With capacity 16 and a 40-byte reply, 16 bytes are copied but *size becomes 40, which
    // reveals the cut.
    answer.commit();
    commitStatus(status, s.value);
    return result;
  });
}

// The six messages the tables bind.
template uint32_t bufferService<services::GetHostInformation>(int32_t, char*, uint32_t, uint32_t*,
                                                              int32_t*) noexcept;
template uint32_t bufferService<services::GetContextInformation>(int32_t, char*, uint32_t, uint32_t*,
                                                                 int32_t*) noexcept;
template uint32_t bufferService<services::GetParameters>(int32_t, char*, uint32_t, uint32_t*,
                                                         int32_t*) noexcept;
template uint32_t bufferService<services::GetDataModel>(int32_t, char*, uint32_t, uint32_t*,
                                                        int32_t*) noexcept;
template uint32_t bufferService<services::GetSQLGeneration>(int32_t, char*, uint32_t, uint32_t*,
                                                            int32_t*) noexcept;
// The header only declares the template, so a message without such a line fails to link.
template uint32_t bufferService<services::GetOutputDataModel>(int32_t, char*, uint32_t, uint32_t*,
                                                              int32_t*) noexcept;

}  // namespace Remote
