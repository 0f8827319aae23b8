// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Messages written out field by field in the protocol's encoding, for tests that send raw bytes or
// expect them: 4-byte little-endian integers, strings as a length and their bytes, one-byte flags.
// The one builder of raw messages in the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::test {

using Bytes = std::vector<unsigned char>;

class Wire {
 public:
  Wire& u32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<unsigned char>(value >> shift));
    return *this;
  }
  Wire& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
  Wire& str(const std::string& text) {
    u32(static_cast<uint32_t>(text.size()));
    return raw(text);
  }
  Wire& flag(bool value) {
    bytes_.push_back(value ? 1 : 0);
    return *this;
  }
  // Bytes as they are, with no length before them.
  Wire& raw(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  Wire& raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // One entry of a value block or one value: not null, then its length and bytes; or null.
  Wire& value(const std::string& text) { return flag(false).str(text); }
  Wire& null() { return flag(true); }
  // A request's start: its name and handler number.
  Wire& request(const std::string& name, int32_t handler) { return str(name).i32(handler); }
  // A reply's leading string, "return", alone (TERMINATE's whole answer); and with the result after it.
  Wire& ret() { return str("return"); }
  Wire& reply(uint32_t result) { return ret().u32(result); }

  const Bytes& bytes() const { return bytes_; }
  operator const Bytes&() const { return bytes_; }  // NOLINT(google-explicit-constructor): reads as a value

 private:
  Bytes bytes_;
};

}  // namespace vorn::test
