// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "traffic_checks.h"

#include <cstring>
#include <optional>

#include "protocol/wire_constants.h"

namespace vorn::test {
namespace {

// Reads the wire format on its own, rather than with the call buffer under test.
class Fields {
 public:
  // Only a reference to the message is kept, so the message must outlive this object; a temporary
  // passed here would leave it dangling.
  explicit Fields(const Bytes& message) : message_(message) {}

  // The four bytes are read lowest first: 05 01 00 00 gives 261. A read that does not fit leaves
  // the cursor where it was.
  std::optional<uint32_t> word() {
    if (message_.size() - at_ < 4) return std::nullopt;
    const unsigned char* p = message_.data() + at_;
    at_ += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  std::optional<Bytes> bytes(uint32_t n) {
    // The count is compared with what remains, not at_ + n with the size, so a huge length from
    // the wire cannot overflow the test and is refused before anything is copied. Zero yields an
    // empty value, which is a success and not a cut field.
    if (message_.size() - at_ < n) return std::nullopt;
    Bytes out(message_.begin() + static_cast<std::ptrdiff_t>(at_),
              message_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }
  // A string field: the text before its first NUL.
  std::optional<std::string> text() {
    const std::optional<uint32_t> n = word();
    if (!n) return std::nullopt;
    // The cursor passes the whole field, including what lies behind the NUL: length 5 with
    // "ab\0cd" gives "ab" and moves 9 bytes. If the length fits but the bytes do not, the cursor
    // stays behind the length, so callers stop at the first failure.
    const std::optional<Bytes> raw = bytes(*n);
    if (!raw) return std::nullopt;
    std::string out(raw->begin(), raw->end());
    return out.substr(0, out.find('\0'));
  }
  // The flag takes one byte, unlike the four-byte present flag of a buffer. Only the value 1 means
  // null; other values read as an entry with a value.
  std::optional<bool> nullFlag() {
    if (at_ >= message_.size()) return std::nullopt;
    return message_[at_++] == 1;
  }
  size_t position() const { return at_; }
  bool atEnd() const { return at_ == message_.size(); }

 private:
  const Bytes& message_;
  // Stays at or below the message's size, because each read checks what remains before it
  // advances. The unsigned subtractions above rely on this.
  size_t at_ = 0;
};

std::string leadingName(const Bytes& message) {
  Fields fields(message);
  return fields.text().value_or("<cut>");
}

// Where the password of a GetPassword reply lies: after "return", the result 0, the key, the size
// and the present flag 1.
std::optional<std::pair<size_t, size_t>> passwordRange(const Bytes& reply, const std::string& secret) {
  Fields fields(reply);
  // Each operand consumes one field, so their order is the wire order, and || stops at the first
  // mismatch. A cut field is an empty optional, which compares unequal to any value and so ends
  // here too.
  if (fields.text() != std::string(Remote::kReturn) || fields.word() != 0u || !fields.text())
    return std::nullopt;
  const std::optional<uint32_t> size = fields.word();
  if (!size || fields.word() != 1u) return std::nullopt;
  const size_t at = fields.position();
  const std::optional<Bytes> bytes = fields.bytes(*size);
  // A reply does not name its service, so the range is recognised by layout and content together:
  // the bytes must equal the whole secret. The fields behind them are not looked at.
  if (!bytes || std::string(bytes->begin(), bytes->end()) != secret) return std::nullopt;
  return std::make_pair(at, static_cast<size_t>(*size));
}

// The reply part of a buffer: size, present flag, and the bytes when present, never above `capacity`.
std::string checkBuffer(Fields& reply, uint32_t capacity) {
  const std::optional<uint32_t> size = reply.word();
  const std::optional<uint32_t> present = reply.word();
  if (!size || !present || *present > 1) return "a buffer's size or present flag is cut or not 0/1";
  // Without the present flag no bytes follow, and the size is not held against the capacity. With
  // a capacity of 100, size 500 passes with flag 0 and is a fault with flag 1.
  if (*present == 0) return "";
  if (*size > capacity) {
    return "the host sent " + std::to_string(*size) + " bytes for a capacity of " + std::to_string(capacity);
  }
  // This read also moves the cursor behind the bytes, where checkServiceReply() goes on to read
  // the status.
  return reply.bytes(*size) ? "" : "a buffer's bytes are cut";
}

std::string checkBlock(Fields& reply, uint32_t capacity) {
  const std::optional<uint32_t> entries = reply.word();
  if (!entries) return "a block's count is cut";
  // Checked before the loop, so the capacity in the request also bounds the number of rounds.
  if (*entries > capacity) return "the host sent more values than the capacity asked for";
  for (uint32_t i = 0; i < *entries; ++i) {
    const std::optional<bool> isNull = reply.nullFlag();
    if (!isNull) return "a block's entry is cut";
    // A null entry is its flag alone; no length or bytes follow it.
    if (*isNull) continue;
    const std::optional<uint32_t> n = reply.word();
    if (!n || !reply.bytes(*n)) return "a block's value is cut";
  }
  const std::optional<uint32_t> perRow = reply.word();
  const std::optional<uint32_t> rows = reply.word();
  if (!perRow || !rows) return "a block's counts are cut";
  // Multiplied in 64 bits, since 65536 × 65536 would wrap to 0 in 32 bits and seem to match an
  // empty block. Twelve values pass as 3 × 4, but not as 5 × 2.
  if (static_cast<uint64_t>(*perRow) * *rows != *entries) {
    return "the counts (" + std::to_string(*perRow) + " × " + std::to_string(*rows) +
           ") do not describe the " + std::to_string(*entries) + " values sent";
  }
  return "";
}

// The host's reply to the module's service request `request`, checked where its layout is known.
std::string checkServiceReply(const Bytes& request, const Bytes& reply) {
  // Request and reply are walked side by side, because the capacity and key that the reply is held
  // against stand only in the request.
  Fields in(request);
  const std::string name = in.text().value_or("");
  in.word();  // the handle
  Fields out(reply);
  if (out.text() != std::string(Remote::kReturn))
    return "a service request answered with something else than a reply";
  const std::optional<uint32_t> result = out.word();
  if (!result) return "a reply without its result";
  // A reply that ends after this status is complete. The same status with more fields behind it
  // goes through the layout checks below like any other result.
  if (out.atEnd() && *result == static_cast<uint32_t>(Remote::kNoHandlerStatus)) return "";  // not served

  std::string fault;
  const bool text = name == Remote::kGetHostInformation || name == Remote::kGetContextInformation ||
                    name == Remote::kGetParameters || name == Remote::kGetDataModel ||
                    name == Remote::kGetSQLGeneration || name == Remote::kGetOutputDataModel;
  if (text) {
    const std::optional<uint32_t> capacity = in.word();
    if (!capacity) return "a text service served from a request without its capacity";
    fault = checkBuffer(out, *capacity);
  } else if (name == Remote::kGetPassword || name == Remote::kGetFilePath) {
    const std::optional<std::string> key = in.text();
    const std::optional<uint32_t> capacity = in.word();
    if (!key || !capacity) return "a keyed service served from a request without its key or capacity";
    // The request's key is known to be present here, so a reply whose key is cut differs from it
    // and is reported as well.
    if (out.text() != key) return "the key of a keyed service's reply differs from the request's";
    fault = checkBuffer(out, *capacity);
  } else if (name == Remote::kBulkFetch) {
    const std::optional<uint32_t> capacity = in.word();
    if (!capacity) return "a bulk fetch served from a request without its capacity";
    // One word precedes the block; it has to be there, but its value is not checked.
    if (!out.word()) return "a bulk fetch's reply is cut";
    fault = checkBlock(out, *capacity);
  } else if (name == Remote::kTrace) {
    if (!out.text()) return "a trace's reply is cut";
    // A trace's reply ends with its text, so it returns here and skips the status that the shared
    // tail below expects.
    return out.atEnd() ? "" : "bytes after a trace's reply";
  } else if (name == Remote::kRewind) {
    // The status follows.
  } else if (name == Remote::kReport || name == Remote::kSend) {
    if (!out.text()) return "a message's reply is cut";
  } else {
    return "";  // not a service: the no-handler reply was checked above
  }
  // A fault found above comes first, since the cursor then no longer stands at the status.
  if (!fault.empty()) return name + ": " + fault;
  if (!out.word()) return name + ": the reply's status is cut";
  return out.atEnd() ? "" : name + ": bytes after the reply's last field";
}

}  // namespace

// "name, name, ...": the leading names of `messages`, for a failure's text.
std::string names(const std::vector<Bytes>& messages) {
  std::string out;
  for (const Bytes& message : messages) out += (out.empty() ? "" : ", ") + leadingName(message);
  return out;
}

std::string checkTap(const char* channel, const TapRecord& tap, const Traffic& traffic,
                     const std::string& secret) {
  const std::string where = std::string("channel \"") + channel + "\": ";
  const std::vector<Bytes>& sent = traffic.fromHost;
  // Passing this test means the tap holds at least as many messages as the remote end, so indexing
  // it by i below is in range. With 3 messages received, 3 or 4 at the tap pass; a fourth is not
  // compared.
  if (tap.sent.size() < sent.size() || tap.sent.size() > sent.size() + 1)
    return where + "the tap saw " + std::to_string(tap.sent.size()) + " messages sent (" + names(tap.sent) +
           "), the remote end got " + std::to_string(sent.size()) + " (" + names(sent) + ")";
  for (size_t i = 0; i < sent.size(); ++i) {
    Bytes expected = sent[i];
    // The blanking is repeated on a copy and the whole message compared, which catches both a
    // password left readable and a '*' written anywhere else.
    if (const auto range = passwordRange(expected, secret)) {
      std::memset(expected.data() + range->first, '*', range->second);
    }
    if (tap.sent[i] != expected) {
      return where + "sent message " + std::to_string(i) + " (\"" + leadingName(sent[i]) +
             "\") reached the tap otherwise than blanked exactly where the password lies";
    }
  }
  const std::vector<Bytes>& received = traffic.toHost;
  // Here the tap may be one behind instead. The 1 is added to the tap's side because subtracting
  // it from an empty list's size would wrap.
  if (tap.received.size() > received.size() || tap.received.size() + 1 < received.size())
    return where + "the tap saw " + std::to_string(tap.received.size()) + " messages received (" +
           names(tap.received) + "), the remote end sent " + std::to_string(received.size()) + " (" +
           names(received) + ")";
  for (size_t i = 0; i < tap.received.size(); ++i) {
    if (tap.received[i] != received[i])
      return where + "received message " + std::to_string(i) + " differs at the tap";
  }
  return "";
}

// Inside this function `names` is the set of allowed names and hides the function names() above.
std::string checkHostMessages(const char* channel, const Traffic& traffic,
                              const std::set<std::string>& names) {
  const std::string where = std::string("channel \"") + channel + "\": ";
  for (const Bytes& message : traffic.fromHost) {
    const std::string name = leadingName(message);
    if (name != Remote::kReturn && names.count(name) == 0) return where + "the host sent \"" + name + "\"";
  }
  // The loop above lets any reply through by its leading name; the layout is checked here, where
  // each reply is paired with its request.
  for (const auto& [request, reply] : traffic.served) {
    const std::string fault = checkServiceReply(request, reply);
    if (!fault.empty()) return where + fault;
  }
  return "";
}

}  // namespace vorn::test
