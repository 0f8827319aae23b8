// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host's forms of the composite arguments of the service messages, on the side that answers them
// (protocol/argument_kinds.h has the plain kinds and the other ends' forms). Neither allocates what
// the remote asks for: a buffer's capacity is only a figure to answer within, and a block's values
// are the answer's own, sent from where they lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/message_catalogue.h"
#include "protocol/remote_call.h"
#include "protocol/row_block.h"
#include "vorn/host/host_services.h"

namespace vorn {

// A buffer the module offers: the request part is its capacity; the reply part is the size of
// `*bytes`, the presence, and the bytes when present. Writing it records where the bytes begin in
// the reply (`bytesAt`), so that a secret's range can be blanked for the tap.
struct BufferAnswer {
  uint32_t capacity = 0;
  const std::string* bytes = nullptr;  // not owned; empty when null
  bool present = false;
  uint32_t bytesAt = 0;
  // The bytes go out from `*bytes` itself, which then stays as it is until the next message.
  bool inPlace = false;
};

inline void readArgument(Remote::RemoteCall& call, BufferAnswer& arg) { arg.capacity = call.readUint(); }
inline void writeArgument(Remote::RemoteCall& call, BufferAnswer& arg) {
  const auto size = arg.bytes != nullptr ? static_cast<uint32_t>(arg.bytes->size()) : 0;
  call.writeUint(size);
  call.writeInt(arg.present ? 1 : 0);
  arg.bytesAt = call.writePosition();
  if (!arg.present || size == 0) return;
  if (arg.inPlace) {
    call.writeBytesInPlace(arg.bytes->data(), size);
  } else {
    call.writeBytes(arg.bytes->data(), size);
  }
}

// The values of a bulk fetch's answer: no request part; the reply part is their count and each value
// in a block's wire form.
struct BlockAnswer {
  const std::vector<Value>* values = nullptr;  // not owned; no values when null
};

inline void readArgument(Remote::RemoteCall&, BlockAnswer&) {}
inline void writeArgument(Remote::RemoteCall& call, const BlockAnswer& arg) {
  const auto count = arg.values != nullptr ? static_cast<uint32_t>(arg.values->size()) : 0;
  call.writeUint(count);
  for (uint32_t i = 0; i < count; ++i) {
    const Value& value = (*arg.values)[i];
    Remote::writeRowEntry(call, !value,
                          value ? reinterpret_cast<const unsigned char*>(value->data()) : nullptr,
                          value ? static_cast<uint32_t>(value->size()) : 0);
  }
}

}  // namespace vorn

namespace Remote {

template <>
struct KindOf<vorn::BufferAnswer> {
  using type = BufferKind;
};
template <>
struct KindOf<vorn::BlockAnswer> {
  using type = BlockKind;
};

}  // namespace Remote
