// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A message of the catalogue (protocol/message_catalogue.h) written and read whole, at either end,
// through the argument forms that end holds (protocol/argument_kinds.h). The caller writes the
// request and reads the reply; the callee reads the request and writes the reply. The forms are
// given in request order and must carry exactly the message's kinds, or the build fails: no end
// writes a message's fields by hand, so the catalogue is the one place its layout is written.
//
//   writeRequestOf<services::Rewind>(call, handle, status);   // the caller
//   ...                                                       // the exchange
//   const uint32_t result = readReplyOf<services::Rewind>(call, status);
//
// Reads never leave the message held: a reader tests call.readFailed() once it has read all.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/argument_kinds.h"
#include "protocol/message_catalogue.h"
#include "protocol/remote_call.h"

namespace Remote {

// The caller's request: the message's name, `handler` (the dispatcher's number, or the handle of
// the table the module used), then each argument's request part.
template <typename Message, typename... Forms>
void writeRequestOf(RemoteCall& call, int32_t handler, const Forms&... forms) {
  static_assert(carriesKinds<Message, Forms...>, "the arguments' kinds differ from the message's");
  call.startRequest(Message::name, handler);
  (writeRequest(call, forms), ...);
}

// The caller's reply, from the read cursor on (just past its leading string): returns the result and
// reads each argument's reply part into its form.
template <typename Message, typename... Forms>
uint32_t readReplyOf(RemoteCall& call, Forms&&... forms) {
  static_assert(carriesKinds<Message, Forms...>, "the arguments' kinds differ from the message's");
  const uint32_t result = call.readUint();
  (readReply(call, forms), ...);
  return result;
}

// As readReplyOf, unless the reply is the no-handler reply ("return" and 2 alone), which answers any
// request that the remote does not serve: then nullopt, and nothing is read after the result. For a
// request that a remote of an earlier make may not know.
template <typename Message, typename... Forms>
std::optional<uint32_t> readReplyUnlessNoHandler(RemoteCall& call, Forms&&... forms) {
  static_assert(carriesKinds<Message, Forms...>, "the arguments' kinds differ from the message's");
  const uint32_t result = call.readUint();
  if (result == static_cast<uint32_t>(kNoHandlerStatus) && call.remaining() == 0 && !call.readFailed())
    return std::nullopt;
  (readReply(call, forms), ...);
  return result;
}

// The callee's request, from the read cursor on (just past its handler number): reads each
// argument's request part. False when the message did not hold them all.
template <typename Message, typename... Forms>
bool readRequestOf(RemoteCall& call, Forms&&... forms) {
  static_assert(carriesKinds<Message, Forms...>, "the arguments' kinds differ from the message's");
  (readArgument(call, forms), ...);
  return !call.readFailed();
}

// The callee's reply, written over the request: "return", `result`, then each argument's reply part
// with its value after the call.
template <typename Message, typename... Forms>
void writeReplyOf(RemoteCall& call, uint32_t result, Forms&&... forms) {
  static_assert(carriesKinds<Message, Forms...>, "the arguments' kinds differ from the message's");
  call.startReply();
  call.writeUint(result);
  (writeArgument(call, forms), ...);
}

}  // namespace Remote
