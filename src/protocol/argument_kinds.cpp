// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/argument_kinds.h"

namespace Remote {
namespace {

std::optional<std::string> readNullable(RemoteCall& call) {
  if (call.readFlag()) return std::nullopt;
  const uint32_t n = call.readUint();
  const unsigned char* bytes = call.readView(n);
  if (bytes == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

void readReply(RemoteCall& call, ReplyBuffer& arg) {
  arg.size = call.readUint();
  arg.present = call.readInt() != 0;
  if (!arg.present) return;
  if (arg.size > arg.capacity) {
    call.failRead();
    return;
  }
  const unsigned char* bytes = call.readView(arg.size);
  if (bytes != nullptr) arg.bytes.assign(reinterpret_cast<const char*>(bytes), arg.size);
}

void readReply(RemoteCall& call, ReplyValue& arg) { arg.value = readNullable(call); }

void readReply(RemoteCall& call, ReplyBlock& arg) {
  const uint32_t entries = call.readUint();
  // Each entry takes at least its flag byte, and the callee may not send more than it was asked for.
  if (entries > arg.limit || entries > call.remaining()) {
    call.failRead();
    arg.values.clear();
    return;
  }
  arg.values.resize(entries);
  for (uint32_t i = 0; i < entries; ++i) {
    std::optional<std::string>& value = arg.values[i];
    if (call.readFlag()) {
      value.reset();
      continue;
    }
    const uint32_t n = call.readUint();
    const unsigned char* bytes = call.readView(n);
    if (bytes == nullptr) {
      // Cut short: the entries read so far are all that arrived.
      arg.values.resize(i);
      return;
    }
    if (value) {
      value->assign(reinterpret_cast<const char*>(bytes), n);
    } else {
      value.emplace(reinterpret_cast<const char*>(bytes), n);
    }
  }
}

}  // namespace Remote
