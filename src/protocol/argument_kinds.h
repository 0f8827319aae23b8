// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The kinds of argument a message carries, and how each one moves, for both ends of it. The callee
// (the remote's dispatcher for a call, the host for a service message) reads each argument's request
// form before it acts and writes its reply form, with its value after the call, afterwards; the
// caller writes the request forms and reads the reply forms. The composite kinds are BufferArg,
// ValueArg and RowBlock on the dispatcher's side and ReplyBuffer, ReplyValue and ReplyBlock on the
// host session's (the remote's service entries use ModuleBuffer, of services/, and an incoming
// RowBlock); the plain kinds are small records so that a call names the kind of each argument in its
// parameter list. Whole messages go through these forms in protocol/message_ends.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/buffer_arg.h"
#include "protocol/remote_call.h"
#include "protocol/row_block.h"
#include "protocol/value_arg.h"

namespace Remote {

// A signed 32-bit integer: a handle or a value passed on to the module.
struct Int {
  int32_t value = 0;
};

// An unsigned 32-bit integer: a column, a count, values per row, rows.
struct Uint {
  uint32_t value = 0;
};

// The status that travels both ways; the module gets &value, never null.
struct Status {
  int32_t value = 0;
};

// A text held by the call; the module gets value.c_str(), cut at the first NUL as read.
struct Text {
  std::string value;
};

// A one-byte flag.
struct Flag {
  bool value = false;
};

// A text the callee reads in place, without a copy: the module gets a pointer into the received
// message. Once every argument is read, holdArgument() ends the text with a NUL there (over the
// first byte of the field after it, read by then) and pins the message, so that the host services
// the module calls meanwhile and the reply go to another block; the pin goes with the argument.
// A text with no field after it is copied instead. The text ends at its first NUL, as Text's does.
class TextView {
 public:
  TextView() = default;
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;
  ~TextView();

  void read(RemoteCall& call);
  void hold(RemoteCall& call);
  const char* c_str() const { return text_; }
  uint32_t size() const { return length_; }
  // The pin held on the message the text lies in; 0 for a copied text.
  uint32_t pin() const { return pinned_ != nullptr ? pin_ : 0; }

 private:
  const char* text_ = "";
  uint32_t length_ = 0;
  uint32_t span_ = 0;  // the field's bytes, NULs included
  std::string copy_;
  RemoteCall* pinned_ = nullptr;
  uint32_t pin_ = 0;
};

// The caller's text, written from the caller's own string without a copy; the callee's echo of it
// in the reply is passed over unread.
struct TextRef {
  const std::string& value;
};

// The caller's text as the `size` bytes at `data`, which the caller has cut where the text ends
// (null only with size 0); copied into the request. The callee's echo of it is passed over unread.
struct TextSpan {
  const char* data;
  uint32_t size;
};

inline void readArgument(RemoteCall& call, Int& arg) { arg.value = call.readInt(); }
inline void readArgument(RemoteCall& call, Uint& arg) { arg.value = call.readUint(); }
inline void readArgument(RemoteCall& call, Status& arg) { arg.value = call.readInt(); }
inline void readArgument(RemoteCall& call, Text& arg) { arg.value = call.readString(); }
inline void readArgument(RemoteCall& call, Flag& arg) { arg.value = call.readFlag(); }
inline void readArgument(RemoteCall& call, TextView& arg) { arg.read(call); }
inline void readArgument(RemoteCall& call, TextRef&) { call.readView(call.readUint()); }
inline void readArgument(RemoteCall& call, TextSpan&) { call.readView(call.readUint()); }
// Reads the capacity and allocates that block (none for 0).
inline void readArgument(RemoteCall& call, BufferArg& arg) { arg.read(call); }
// No request part: nothing is read.
inline void readArgument(RemoteCall& call, ValueArg& arg) { arg.read(call); }
inline void readArgument(RemoteCall& call, RowBlock& arg) { arg.read(call); }

inline void writeArgument(RemoteCall& call, const Int& arg) { call.writeInt(arg.value); }
inline void writeArgument(RemoteCall& call, const Uint& arg) { call.writeUint(arg.value); }
inline void writeArgument(RemoteCall& call, const Status& arg) { call.writeInt(arg.value); }
inline void writeArgument(RemoteCall& call, const Text& arg) { call.writeString(arg.value); }
inline void writeArgument(RemoteCall& call, const Flag& arg) { call.writeFlag(arg.value); }
// The echo of a text read in place is sent from where it lies; so is a caller's text.
inline void writeArgument(RemoteCall& call, const TextView& arg) {
  call.writeTextInPlace(arg.c_str(), arg.size(), arg.pin());
}
inline void writeArgument(RemoteCall& call, const TextRef& arg) { call.writeStringInPlace(arg.value); }
inline void writeArgument(RemoteCall& call, const TextSpan& arg) { call.writeText(arg.data, arg.size); }
inline void writeArgument(RemoteCall& call, BufferArg& arg) { arg.write(call); }
inline void writeArgument(RemoteCall& call, ValueArg& arg) { arg.write(call); }
inline void writeArgument(RemoteCall& call, const RowBlock& arg) { arg.write(call); }

// What becomes of an argument once the whole request was read, before the module runs: a text
// read in place is ended and its message pinned. Every other kind stays as read.
template <typename Kind>
void holdArgument(RemoteCall&, Kind&) {}
inline void holdArgument(RemoteCall& call, TextView& arg) { arg.hold(call); }

// What the module's result decides about an argument before the reply is written: a buffer's bytes
// travel exactly when the result is 0. Every other kind goes out as the call left it.
template <typename Kind>
void settleArgument(Kind&, uint32_t) {}
inline void settleArgument(BufferArg& arg, uint32_t result) { arg.present = result == 0; }

// ---- The caller's side -----------------------------------------------------------------------

// A buffer asked for with `capacity`; the reply fills the rest. A reply that claims more bytes than
// the capacity breaks the protocol and is refused as a cut message.
struct ReplyBuffer {
  // `storage`: a string whose storage the bytes may reuse (its contents are replaced).
  explicit ReplyBuffer(uint32_t capacity, std::string storage = {})
      : capacity(capacity), bytes(std::move(storage)) {}
  uint32_t capacity;
  uint32_t size = 0;
  bool present = false;
  std::string bytes;
};

// One nullable value of the reply.
struct ReplyValue {
  std::optional<std::string> value;
};

// The values of a bulk fetch's reply, read into `values`, never more than `limit` entries. The
// values already there are overwritten in place, so that a caller who keeps one vector from fetch to
// fetch reuses its strings' storage.
struct ReplyBlock {
  ReplyBlock(uint32_t limit, std::vector<std::optional<std::string>>& values)
      : limit(limit), values(values) {}
  uint32_t limit;
  std::vector<std::optional<std::string>>& values;
};

template <typename Plain>
void writeRequest(RemoteCall& call, const Plain& arg) {
  writeArgument(call, arg);
}
inline void writeRequest(RemoteCall& call, const ReplyBuffer& arg) { call.writeUint(arg.capacity); }
inline void writeRequest(RemoteCall&, const ReplyValue&) {}
inline void writeRequest(RemoteCall&, const ReplyBlock&) {}

template <typename Plain>
void readReply(RemoteCall& call, Plain& arg) {
  readArgument(call, arg);
}
void readReply(RemoteCall& call, ReplyBuffer& arg);
void readReply(RemoteCall& call, ReplyValue& arg);
void readReply(RemoteCall& call, ReplyBlock& arg);

}  // namespace Remote
