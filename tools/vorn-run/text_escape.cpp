// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/text_escape.h"

#include <cstdio>

namespace vorn {
namespace {

// Replaces bytes one at a time: isControl picks the bytes that need an escape for both public
// functions, and appendHex writes them. Bytes from 0x80 up pass through, so UTF-8 text stays
// readable.
void appendHex(std::string& out, unsigned char byte) {
  // Holds the backslash, the x, two digits and the terminating null.
  char code[5];
  std::snprintf(code, sizeof code, "\\x%02x", byte);
  out += code;
}

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

}  // namespace

std::string escapeForTerminal(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isControl(byte) && byte != '\t') {
      appendHex(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string escapeReply(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      // Doubled so that a backslash followed by n in the reply stays distinct from an escaped line
      // break.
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
      default:
        if (isControl(byte)) {
          appendHex(out, byte);
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace vorn
