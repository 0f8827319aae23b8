// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Small readings of a recorded message that the replay's parts share: whether it is a reply, its
// decoded form for a person, and a message of the catalogue read or written whole through the
// message ends (protocol/message_ends.h), so that the replay holds no layout of its own.
//
// Thread safety: free functions without state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "protocol/message_decoder.h"
#include "protocol/message_ends.h"
#include "protocol/remote_call.h"

namespace vorn {

// A reply opens with the string "return"; everything else is a request.
bool isReply(const std::string& bytes);
// `bytes` decoded; a reply as the answer to `answering` (the name of its request).
Remote::DecodedMessage decode(const std::string& bytes, const std::string& answering = {});
// `bytes` decoded on one line, or "nothing" for none.
std::string describe(const std::string* bytes, const std::string& answering = {});

// Puts `bytes` into `call` as a message received, with the read cursor past its leading string;
// returns that string (a request's name, or "return").
std::string holdRecorded(Remote::RemoteCall& call, const std::string& bytes);
// True when `call` read its message whole and nothing more.
bool readWhole(const Remote::RemoteCall& call);

// The recorded request `bytes` of `Message` read as its callee reads it: its handler number and each
// argument's request part into `forms`. Nullopt unless it is that message, read whole.
template <typename Message, typename... Forms>
std::optional<int32_t> readRecordedRequest(const std::string& bytes, Forms&&... forms) {
  Remote::RemoteCall call;
  if (holdRecorded(call, bytes) != Message::name) return std::nullopt;
  const int32_t handler = call.readInt();
  if (!Remote::readRequestOf<Message>(call, std::forward<Forms>(forms)...) || !readWhole(call))
    return std::nullopt;
  return handler;
}

// The recorded reply `bytes` to `Message` read as its caller reads it: returns the result, and each
// argument's reply part goes into `forms`. Nullopt unless it is a reply, read whole.
template <typename Message, typename... Forms>
std::optional<uint32_t> readRecordedReply(const std::string& bytes, Forms&&... forms) {
  Remote::RemoteCall call;
  if (holdRecorded(call, bytes) != Remote::kReturn) return std::nullopt;
  const uint32_t result = Remote::readReplyOf<Message>(call, std::forward<Forms>(forms)...);
  if (!readWhole(call)) return std::nullopt;
  return result;
}

// The request of `Message` as its caller writes it, with `handler` and the arguments' request parts.
template <typename Message, typename... Forms>
std::string writtenRequest(int32_t handler, const Forms&... forms) {
  Remote::RemoteCall call;
  Remote::writeRequestOf<Message>(call, handler, forms...);
  return std::string(reinterpret_cast<const char*>(call.data()), static_cast<size_t>(call.length()));
}

}  // namespace vorn
