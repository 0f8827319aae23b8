// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/argument_kinds.h"

#include <string.h>

namespace Remote {
namespace {

// A set flag byte means null, and no length follows it. A view that cannot be had also gives null,
// so the result alone does not tell the two cases apart.
std::optional<std::string> readNullable(RemoteCall& call) {
  if (call.readFlag()) return std::nullopt;
  const uint32_t n = call.readUint();
  const unsigned char* bytes = call.readView(n);
  if (bytes == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

TextView::~TextView() {
  // Only the in-place path of hold() sets pinned_, so a copied text has nothing to drop. The call
  // must outlive this object.
  if (pinned_ != nullptr) pinned_->unpinMessage(pin_);
}

void TextView::read(RemoteCall& call) {
  const uint32_t n = call.readUint();
  const unsigned char* bytes = call.readView(n);
  if (bytes == nullptr) return;
  text_ = reinterpret_cast<const char*>(bytes);
  span_ = n;
  // For a field of the five bytes "ab\0cd", length_ becomes 2 while span_ stays 5, because hold()
  // needs the field's real end.
  length_ = static_cast<uint32_t>(::strnlen(text_, n));
}

void TextView::hold(RemoteCall& call) {
  if (call.terminateInPlace(reinterpret_cast<const unsigned char*>(text_), span_)) {
    pin_ = call.pinMessage();
    pinned_ = &call;
    return;
  }
  // Once text_ points at copy_, the message may be overwritten. pinned_ stays null, so pin()
  // answers 0.
  copy_.assign(text_, length_);
  text_ = copy_.c_str();
}

void readReply(RemoteCall& call, ReplyBuffer& arg) {
  arg.size = call.readUint();
  arg.present = call.readInt() != 0;
  arg.bytes.clear();
  if (!arg.present) return;
  // Checked before any bytes are taken: with capacity 16, a claimed size of 20 fails the read and
  // leaves bytes empty.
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
    const unsigned char* bytes = nullptr;
    uint32_t n = 0;
    if (!call.readEntry(bytes, n)) {
      // Cut short: the entries read so far are all that arrived.
      arg.values.resize(i);
      return;
    }
    if (bytes == nullptr) {
      value.reset();
      continue;
    }
    if (value) {
      value->assign(reinterpret_cast<const char*>(bytes), n);
    } else {
      value.emplace(reinterpret_cast<const char*>(bytes), n);
    }
  }
}

}  // namespace Remote
