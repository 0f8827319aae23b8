// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <bcrypt.h>

#include <system_error>

#include "host_channels.h"

namespace vorn {

// Draws the random bytes of a channel name in one call to the system's preferred generator, and
// knows a taken name by ERROR_ALREADY_EXISTS.
void HostChannels::fillRandom(unsigned char* bytes, std::size_t n) {
  const NTSTATUS status =
      ::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // NTSTATUS is signed: warnings and errors are negative.
  if (status < 0) {
    throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
  }
}

bool HostChannels::nameTaken(const Remote::RemoteException& error) {
  return error.errorNumber() == ERROR_ALREADY_EXISTS;
}

}  // namespace vorn
