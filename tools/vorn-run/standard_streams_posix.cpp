// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "vorn-run/standard_streams.h"

namespace vorn {
namespace {

// Opens /dev/null on `fd` when it is closed; true when it was.
bool reopenIfClosed(int fd, int flags) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  // The lowest free number is `fd` itself, as every lower one is open.
  const int opened = ::open("/dev/null", flags);
  if (opened != fd) {
    // Without /dev/null nothing can keep the number from being reused: give up at once.
    ::_exit(70);
  }
  return true;
}

}  // namespace

StandardStreams StandardStreams::secure() {
  StandardStreams streams;
  streams.inputClosed = reopenIfClosed(STDIN_FILENO, O_RDONLY);
  streams.outputClosed = reopenIfClosed(STDOUT_FILENO, O_WRONLY);
  streams.errorClosed = reopenIfClosed(STDERR_FILENO, O_WRONLY);
  return streams;
}

void StandardStreams::ignoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace vorn
