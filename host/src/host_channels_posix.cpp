// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "host_channels.h"

namespace vorn {

// Supplies the POSIX half of making a channel name: random bytes for a fresh one, and the EEXIST
// test that lets the constructor try again under another.
void HostChannels::fillRandom(unsigned char* bytes, std::size_t n) {
  std::size_t filled = 0;
  while (filled < n) {
    const ssize_t got = ::getrandom(bytes + filled, n - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // getrandom may give fewer bytes than asked, so the loop goes on behind them.
    filled += static_cast<std::size_t>(got);
  }
}

bool HostChannels::nameTaken(const Remote::RemoteException& error) { return error.errorNumber() == EEXIST; }

}  // namespace vorn
