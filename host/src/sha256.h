// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// SHA-256 of bytes or of a file, as lowercase hex, so that a recording names the exact module it ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorn {

class Sha256 {
 public:
  Sha256();
  void update(const void* bytes, size_t n);
  // The digest in 64 hex digits; the object is spent afterwards.
  std::string hexDigest();

  // The digest of the file at `path`, or nothing when it cannot be read whole.
  static std::optional<std::string> ofFile(const std::string& path);

 private:
  void block(const unsigned char* p);

  uint32_t state_[8];
  unsigned char pending_[64];
  size_t pendingSize_ = 0;
  uint64_t total_ = 0;
};

}  // namespace vorn
