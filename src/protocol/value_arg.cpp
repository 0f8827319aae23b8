// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/value_arg.h"

#include <cstring>

namespace Remote {

void ValueArg::write(RemoteCall& call) {
  if (incoming) return;
  call.writeFlag(isNull);
  if (isNull) return;
  call.writeUint(length);
  call.writeBytes(data, length);
}

void ValueArg::read(RemoteCall& call) {
  if (!incoming) return;
  if (call.readFlag()) {
    isNull = true;
    return;
  }
  const uint32_t n = call.readUint();
  const unsigned char* bytes = call.readView(n);
  // A read that failed earlier, even at the flag, also ends here and keeps the old value; an empty
  // value has a non-null view and goes on.
  if (bytes == nullptr) return;
  setValue(bytes, n);
}

// `bytes` must not point into `data`, which is freed before the copy.
void ValueArg::setValue(const unsigned char* bytes, uint32_t n) {
  release();
  length = n;
  if (n > 0) {
    // The extra zeroed byte puts a NUL after the value: 3 bytes allocate 4, while `length` stays
    // 3.
    data = new unsigned char[static_cast<size_t>(n) + 1]();
    std::memcpy(data, bytes, n);
  }
  isNull = false;
}

void ValueArg::release() {
  delete[] data;
  data = nullptr;
  length = 0;
}

}  // namespace Remote
