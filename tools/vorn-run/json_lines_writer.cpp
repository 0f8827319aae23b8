// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/json_lines_writer.h"

#include <cstdio>

namespace vorn {
namespace {

// Turns records into JSON objects, one per line. begin prepares each column name as a quoted key
// with its colon, and write pairs those keys with the values by position, so begin has to come
// first: without keys every record is written as {}. Names and values go through the same quote,
// which walks the text one UTF-8 sequence at a time.
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when there is none.
size_t sequenceLength(const std::string& text, size_t i) {
  const auto at = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  const size_t left = text.size() - i;
  if (lead < 0x80) return 1;
  // C0 and C1 are no leads here, as they could only start overlong forms. The remaining length is
  // tested before the next byte is read, so a sequence cut off by the end of the text gives 0.
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && isContinuation(at(i + 1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !isContinuation(at(i + 1)) || !isContinuation(at(i + 2))) return 0;
    if (lead == 0xE0 && at(i + 1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && at(i + 1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !isContinuation(at(i + 1)) || !isContinuation(at(i + 2)) || !isContinuation(at(i + 3))) {
      return 0;
    }
    if (lead == 0xF0 && at(i + 1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && at(i + 1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string JsonLinesWriter::quote(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = sequenceLength(text, i);
    if (length == 0) {
      out += kReplacement;
      // Only the one byte is given up, so a good character after a broken lead survives: C3 41
      // becomes U+FFFD and then A.
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (byte < 0x20) {
          char code[7];
          std::snprintf(code, sizeof code, "\\u%04x", byte);
          out += code;
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

void JsonLinesWriter::begin(const std::vector<std::string>& columns) {
  keys_.clear();
  for (const std::string& column : columns) keys_.push_back(quote(column) + ':');
}

void JsonLinesWriter::write(const Value* values, size_t n) {
  out_.put('{');
  // The shorter side ends the object: a value without a key is not written, and a key without a
  // value is left out instead of being null.
  for (size_t i = 0; i < n && i < keys_.size(); ++i) {
    if (i > 0) out_.put(',');
    out_ << keys_[i];
    if (values[i]) {
      out_ << quote(*values[i]);
    } else {
      out_ << "null";
    }
  }
  out_ << "}\n";
}

}  // namespace vorn
