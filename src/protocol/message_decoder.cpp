// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/message_decoder.h"

#include <cstring>

#include "protocol/wire_constants.h"

namespace Remote {
namespace {

// A bounded cursor over one message; a read past its end fails and sets `failed`.
class Fields {
 public:
  Fields(const unsigned char* bytes, uint32_t n) : bytes_(bytes), n_(n) {}

  bool failed = false;

  // Cannot wrap below zero, because take() never moves at_ past n_.
  uint32_t left() const { return n_ - at_; }
  int32_t integer() {
    if (!take(4)) return 0;
    // take() has already advanced the cursor, so the field lies just behind it. The lowest byte
    // comes first whatever the machine's own order: 2A 01 00 00 gives 0x12A, which is 298.
    const unsigned char* p = bytes_ + at_ - 4;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
  }
  bool flag() {
    if (!take(1)) return false;
    // Only the byte 1 counts as true; 0, 2 and every other value read as false.
    return bytes_[at_ - 1] == 1;
  }
  std::string raw(uint32_t n) {
    if (!take(n)) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes_ + at_ - n), n);
  }
  // A negative length becomes a huge unsigned one, which take() refuses. If the length itself is
  // cut short, integer() gives 0 but failed is set, so raw() fails as well.
  std::string string() { return raw(static_cast<uint32_t>(integer())); }

 private:
  bool take(uint32_t n) {
    // Comparing n with the bytes left, rather than adding it to at_, keeps a huge n from
    // overflowing. A failure is lasting: the cursor stays put and every later read fails too, so
    // callers may read several fields and check once.
    if (failed || n > left()) {
      failed = true;
      return false;
    }
    at_ += n;
    return true;
  }

  const unsigned char* bytes_;
  uint32_t n_;
  uint32_t at_ = 0;
};

// The flag byte says null, so 1 ends the field and anything else is followed by a length and
// bytes. A null thus stays distinct from an empty string. After a failed read the result is an
// empty string, and fields.failed tells the difference.
std::optional<std::string> nullable(Fields& fields) {
  if (fields.flag()) return std::nullopt;
  return fields.string();
}

DecodedArgument requestPart(Fields& fields, ArgumentKind kind) {
  DecodedArgument argument;
  argument.kind = kind;
  switch (kind) {
    case ArgumentKind::Int:
    case ArgumentKind::Status:
      argument.number = fields.integer();
      break;
    case ArgumentKind::Uint:
    case ArgumentKind::Buffer:
      argument.number = static_cast<uint32_t>(fields.integer());
      break;
    case ArgumentKind::Text:
      argument.bytes = fields.string();
      break;
    case ArgumentKind::Flag:
      argument.number = fields.flag() ? 1 : 0;
      break;
    case ArgumentKind::Value:
    case ArgumentKind::Block:
      break;
  }
  return argument;
}

DecodedArgument replyPart(Fields& fields, ArgumentKind kind) {
  DecodedArgument argument;
  argument.kind = kind;
  switch (kind) {
    case ArgumentKind::Buffer:
      argument.number = static_cast<uint32_t>(fields.integer());
      argument.present = fields.integer() != 0;
      if (argument.present) argument.bytes = fields.raw(static_cast<uint32_t>(argument.number));
      break;
    case ArgumentKind::Value: {
      std::optional<std::string> value = nullable(fields);
      argument.present = value.has_value();
      if (value) argument.bytes = std::move(*value);
      break;
    }
    case ArgumentKind::Block: {
      const uint32_t count = static_cast<uint32_t>(fields.integer());
      // Each entry takes at least its flag byte: a count beyond the bytes left is cut before
      // anything is sized by it.
      if (count > fields.left()) {
        fields.failed = true;
        break;
      }
      argument.number = count;
      for (uint32_t i = 0; i < count && !fields.failed; ++i) argument.entries.push_back(nullable(fields));
      break;
    }
    default:
      argument = requestPart(fields, kind);
      break;
  }
  return argument;
}

bool startsWithReturn(const unsigned char* bytes, uint32_t n) {
  const uint32_t length = sizeof kReturn - 1;
  // Too short to hold the length and the word: with the six letters of "return", anything under 10
  // bytes is no reply.
  if (n < 4 + length) return false;
  Fields fields(bytes, n);
  return fields.string() == kReturn;
}

}  // namespace

bool DecodedArgument::operator==(const DecodedArgument& other) const {
  return kind == other.kind && number == other.number && present == other.present && bytes == other.bytes &&
         entries == other.entries;
}

// Size and depth are left out, so the same content compares equal at different levels of nesting.
bool DecodedMessage::operator==(const DecodedMessage& other) const {
  return name == other.name && reply == other.reply && known == other.known && noHandler == other.noHandler &&
         handler == other.handler && result == other.result && arguments == other.arguments &&
         malformed == other.malformed;
}

// A reply does not name its request, so the caller passes that name in `answering`; it decides
// which kinds the reply's fields are read as. With an empty name only the result can be read.
DecodedMessage decodeMessage(const unsigned char* bytes, uint32_t n, const std::string& answering) {
  DecodedMessage message;
  message.size = n;
  Fields fields(bytes, n);
  if (startsWithReturn(bytes, n)) {
    message.reply = true;
    message.name = answering;
    // startsWithReturn() used a cursor of its own, so the leading word must be skipped again here.
    fields.string();
    const MessageInfo* info = answering.empty() ? nullptr : findMessage(answering);
    message.known = info != nullptr;
    if (fields.left() == 0) {
      // TERMINATE's answer; for any other request a reply cut short.
      message.malformed = info == nullptr || info->hasResult;
      return message;
    }
    message.result = static_cast<uint32_t>(fields.integer());
    // Both conditions matter: a status followed by more fields is an ordinary result. A result cut
    // short does not match either, because a failed read leaves its bytes unconsumed.
    if (fields.left() == 0 && message.result == static_cast<uint32_t>(kNoHandlerStatus)) {
      message.noHandler = true;
      return message;
    }
    if (info != nullptr) {
      for (ArgumentKind kind : info->arguments) {
        // Stored before the check, so that the arguments read up to the failure, and the failing
        // one, can still be shown.
        message.arguments.push_back(replyPart(fields, kind));
        if (fields.failed) break;
      }
    }
  } else {
    message.name = fields.string();
    message.handler = fields.integer();
    const MessageInfo* info = fields.failed ? nullptr : findMessage(message.name);
    message.known = info != nullptr;
    if (info != nullptr) {
      for (ArgumentKind kind : info->arguments) {
        message.arguments.push_back(requestPart(fields, kind));
        if (fields.failed) break;
      }
    }
  }
  // An unknown message's fields are not read: only what is known can be called malformed.
  message.malformed = fields.failed || (message.known && fields.left() != 0);
  return message;
}

// maxBytes limits the input bytes, not the characters written: escapes make the text longer. With
// a limit of 2, the three bytes a, newline, b give "a\n"... (3 bytes).
std::string quoteBytes(const std::string& bytes, size_t maxBytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  const size_t shown = bytes.size() < maxBytes ? bytes.size() : maxBytes;
  for (size_t i = 0; i < shown; ++i) {
    // Unsigned, so that bytes from 0x80 up do not turn negative and index outside kHex; 0x9f is
    // written as \x9f.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += '"';
  if (shown < bytes.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

std::string describeArgument(const DecodedArgument& argument, bool reply, size_t maxBytes) {
  std::string out = kindName(argument.kind);
  switch (argument.kind) {
    case ArgumentKind::Text:
      return out + " " + quoteBytes(argument.bytes, maxBytes);
    case ArgumentKind::Flag:
      return out + (argument.number != 0 ? " true" : " false");
    case ArgumentKind::Buffer:
      if (!reply) return out + " capacity " + std::to_string(argument.number);
      out += " size " + std::to_string(argument.number);
      return argument.present ? out + " " + quoteBytes(argument.bytes, maxBytes) : out + " absent";
    case ArgumentKind::Value:
      if (!reply) return out;
      return argument.present ? out + " " + quoteBytes(argument.bytes, maxBytes) : out + " null";
    case ArgumentKind::Block: {
      if (!reply) return out;
      out += " [" + std::to_string(argument.entries.size()) + "]";
      const size_t shown = argument.entries.size() < 8 ? argument.entries.size() : 8;
      for (size_t i = 0; i < shown; ++i) {
        out += i == 0 ? " " : ", ";
        out += argument.entries[i] ? quoteBytes(*argument.entries[i], maxBytes) : "null";
      }
      if (shown < argument.entries.size()) out += ", ...";
      return out;
    }
    default:
      return out + " " + std::to_string(argument.number);
  }
}

// A request with handler number 7 reads like: vorn_create_component(7) int 3, text "x", status 0.
// A reply reads like: vorn_component_nextRecord -> 0: status 0.
std::string describeMessage(const DecodedMessage& message, size_t maxBytes) {
  std::string out = message.name.empty() ? std::string("?") : message.name;
  if (message.reply) {
    out += " ->";
    if (message.noHandler) {
      out += " no handler";
    } else if (message.result) {
      out += " " + std::to_string(*message.result);
    }
  } else {
    out += "(" + std::to_string(message.handler) + ")";
  }
  for (size_t i = 0; i < message.arguments.size(); ++i) {
    out += i == 0 ? (message.reply ? ": " : " ") : ", ";
    out += describeArgument(message.arguments[i], message.reply, maxBytes);
  }
  if (!message.known && !message.reply) out += " [unknown, " + std::to_string(message.size) + " bytes]";
  if (message.malformed) out += " [malformed]";
  return out;
}

// Pairs replies with requests through a stack of open names per channel, since a return answers
// the innermost open request. Messages must therefore be passed in the order they crossed the
// channel. If A is sent, B calls back and two returns follow, the first answers B and the second
// A, with depths 0, 1, 1, 0.
DecodedMessage MessageDecoder::decode(const std::string& channel, const unsigned char* bytes, uint32_t n) {
  std::vector<std::string>& open = open_[channel];
  if (startsWithReturn(bytes, n)) {
    std::string answering;
    if (!open.empty()) {
      answering = std::move(open.back());
      open.pop_back();
    }
    DecodedMessage message = decodeMessage(bytes, n, answering);
    // Taken after the pop, as a request's depth is taken before its push, so that both get the
    // same depth.
    message.depth = static_cast<uint32_t>(open.size());
    return message;
  }
  DecodedMessage message = decodeMessage(bytes, n);
  message.depth = static_cast<uint32_t>(open.size());
  // Bounded as the ends bound it: a stream that never answers cannot grow the stack without end.
  if (open.size() < 2 * kMaxNestingDepth) open.push_back(message.name);
  return message;
}

}  // namespace Remote
