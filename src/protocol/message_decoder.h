// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Turns any message of either direction into a structured, printable form, by the message catalogue:
// a request's name, handler number and each argument's request part; a reply's result and each
// argument's reply part. A reply does not name its request, so the decoder keeps, per channel, the
// requests still open (a reply answers the innermost one), which also gives each message its depth.
//
// Every input is decoded without reading outside it: a message shorter than its fields claim, or
// longer, is marked malformed with what could be read.
//
// Thread safety: none; one decoder follows one recorded stream.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/message_catalogue.h"

namespace Remote {

struct DecodedArgument {
  ArgumentKind kind = ArgumentKind::Int;
  // Int, Uint, Status, Flag: the value. Buffer: the capacity in a request, the size in a reply.
  int64_t number = 0;
  // Buffer reply: presence. Value: not null.
  bool present = false;
  // Text; a buffer's or a value's bytes.
  std::string bytes;
  // Block: the entries, null or bytes.
  std::vector<std::optional<std::string>> entries;

  bool operator==(const DecodedArgument& other) const;
  bool operator!=(const DecodedArgument& other) const { return !(*this == other); }
};

struct DecodedMessage {
  // A request's name; for a reply, the name of the request it answers (empty when none was open).
  std::string name;
  bool reply = false;
  bool known = false;      // the catalogue describes the message
  bool noHandler = false;  // the reply that no handler took the request: "return" and 2 alone
  int32_t handler = 0;     // a request's handler number
  std::optional<uint32_t> result;
  std::vector<DecodedArgument> arguments;
  // Requests open on the channel around this message: 0 for a call of the host at the top.
  uint32_t depth = 0;
  bool malformed = false;
  uint32_t size = 0;

  bool operator==(const DecodedMessage& other) const;
  bool operator!=(const DecodedMessage& other) const { return !(*this == other); }
};

// Decodes one message without state. A reply is read as the answer to `answering` (its request's name;
// empty decodes only the leading string and the result).
DecodedMessage decodeMessage(const unsigned char* bytes, uint32_t n, const std::string& answering = {});

// One line: `name(handler) kind value, ...` for a request, `name -> result: kind value, ...` for a
// reply. Texts and bytes are quoted with escapes and cut after `maxBytes` bytes each.
std::string describeMessage(const DecodedMessage& message, size_t maxBytes = 64);
// One argument as describeMessage() writes it.
std::string describeArgument(const DecodedArgument& argument, bool reply, size_t maxBytes = 64);
// `bytes` in double quotes, printable ASCII as it is, everything else escaped; cut after maxBytes.
std::string quoteBytes(const std::string& bytes, size_t maxBytes);

class MessageDecoder {
 public:
  // Decodes the next message seen on `channel`, pairing a reply with the request it answers.
  DecodedMessage decode(const std::string& channel, const unsigned char* bytes, uint32_t n);
  // Requests open on `channel`, outermost first.
  const std::vector<std::string>& open(const std::string& channel) { return open_[channel]; }

 private:
  std::map<std::string, std::vector<std::string>> open_;
};

}  // namespace Remote
