// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/file_size_limit_scope.h"

#include <pthread.h>

#include <ctime>

namespace Remote {
namespace {

// Keeps SIGXFSZ blocked on the thread from construction to destruction, and discards one that
// became pending in between before the saved mask returns.
sigset_t onlyFileSizeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGXFSZ);
  return set;
}

bool fileSizeSignalPending() {
  sigset_t pending;
  sigemptyset(&pending);
  return ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
}

}  // namespace

FileSizeLimitScope::FileSizeLimitScope() {
  const sigset_t only = onlyFileSizeSignal();
  ::pthread_sigmask(SIG_BLOCK, &only, &previousMask_);
  // Read after blocking: from here on a new SIGXFSZ stays pending instead of being delivered.
  pendingBefore_ = fileSizeSignalPending();
}

FileSizeLimitScope::~FileSizeLimitScope() {
  // Must precede restoring the mask, which could deliver the pending signal.
  if (!pendingBefore_ && fileSizeSignalPending()) {
    const sigset_t only = onlyFileSizeSignal();
    // Zero timeout: polls without sleeping.
    const timespec now{0, 0};
    ::sigtimedwait(&only, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace Remote
