// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// One nullable record value. It has no request part; the reply carries a null flag and, when not
// null, a length and the bytes. A stored value is a fresh zero-terminated copy.
#pragma once

#include <cstdint>

#include "protocol/remote_call.h"

namespace Remote {

struct ValueArg {
  ValueArg() = default;
  ValueArg(const ValueArg&) = delete;
  ValueArg& operator=(const ValueArg&) = delete;
  ~ValueArg() { release(); }

  void write(RemoteCall& call);
  void read(RemoteCall& call);
  void setValue(const unsigned char* bytes, uint32_t n);
  void setNull() { isNull = true; }
  void release();

  unsigned char* data = nullptr;
  uint32_t length = 0;
  bool incoming = false;
  bool isNull = false;
};

}  // namespace Remote
