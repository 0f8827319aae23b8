// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "wrapper/internal/xml_path.h"

#include <cstring>

namespace vorn::internal {
namespace {

bool isNameStart(unsigned char c) {
  // Bytes from 0x80 up admit UTF-8 sequences without decoding them. The parameter must be
  // unsigned: as a signed char, 0xC3 would be -61 and fail.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

bool XmlPath::isName(const char* text, size_t length) {
  if (text == nullptr || length == 0 || !isNameStart(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  for (size_t i = 1; i < length; ++i) {
    if (!isNameChar(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

// Each failure empties steps_, so a refused path looks like the root in steps(); only the return
// value tells them apart.
bool XmlPath::parse(const char* text) {
  steps_.clear();
  if (text == nullptr) {
    return false;
  }
  const char* cursor = text;
  if (*cursor == '\0') {
    return true;
  }
  while (true) {
    const char* nameEnd = cursor;
    while (*nameEnd != '\0' && *nameEnd != '/' && *nameEnd != '[') {
      ++nameEnd;
    }
    Step step;
    if (!isName(cursor, static_cast<size_t>(nameEnd - cursor))) {
      steps_.clear();
      return false;
    }
    step.name.assign(cursor, nameEnd);
    cursor = nameEnd;
    if (*cursor == '[') {
      ++cursor;
      uint64_t index = 0;
      const char* digits = cursor;
      while (*cursor >= '0' && *cursor <= '9') {
        index = index * 10 + static_cast<uint64_t>(*cursor - '0');
        // Testing after each digit keeps the next multiplication within 64 bits: 4294967295
        // passes, 4294967296 is refused.
        if (index > UINT32_MAX) {
          steps_.clear();
          return false;
        }
        ++cursor;
      }
      // Refuses "a[]", which has no digits, and "a[2" or "a[2x]", where "]" does not follow them.
      if (cursor == digits || *cursor != ']') {
        steps_.clear();
        return false;
      }
      ++cursor;
      step.index = static_cast<uint32_t>(index);
      step.indexed = true;
    }
    steps_.push_back(std::move(step));
    if (*cursor == '\0') {
      return true;
    }
    // Refuses "a[2]b" and the trailing slash of "a/"; an empty step inside, as in "a//b", fails in
    // isName() on the next round.
    if (*cursor != '/' || cursor[1] == '\0') {
      steps_.clear();
      return false;
    }
    ++cursor;
  }
}

}  // namespace vorn::internal
