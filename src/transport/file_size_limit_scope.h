// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::FileSizeLimitScope: while it lives, a call on this thread that exceeds the file-size limit
// (RLIMIT_FSIZE, "ulimit -f") fails with EFBIG and nothing more. The kernel also sends SIGXFSZ to the
// calling thread, whose default action ends the process; the scope blocks SIGXFSZ on this thread and,
// on leaving, takes away the one raised inside it, so that the application's own disposition never
// sees a signal the transport caused.
//
// Thread safety: the scope belongs to the thread that made it.
#pragma once

#include <signal.h>

namespace Remote {

class FileSizeLimitScope {
 public:
  FileSizeLimitScope();
  FileSizeLimitScope(const FileSizeLimitScope&) = delete;
  FileSizeLimitScope& operator=(const FileSizeLimitScope&) = delete;
  ~FileSizeLimitScope();

 private:
  sigset_t previousMask_;
  // A SIGXFSZ that was pending already is the application's, and is left to it.
  bool pendingBefore_ = false;
};

}  // namespace Remote
