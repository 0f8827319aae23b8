// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include "vorn-run/standard_streams.h"

namespace vorn {
namespace {

// Opens NUL on `fd` when it reaches no file; true when it did not.
bool reopenIfClosed(int fd, int flags) {
  if (::_get_osfhandle(fd) >= 0) return false;
  const int opened = ::_open("NUL", flags | _O_BINARY);
  // The runtime may hand out another number than `fd`: the copy takes `fd`'s place.
  if (opened < 0 || (opened != fd && ::_dup2(opened, fd) != 0)) ::_exit(70);
  if (opened != fd) ::_close(opened);
  return true;
}

}  // namespace

StandardStreams StandardStreams::secure() {
  StandardStreams streams;
  streams.inputClosed = reopenIfClosed(0, _O_RDONLY);
  streams.outputClosed = reopenIfClosed(1, _O_WRONLY);
  streams.errorClosed = reopenIfClosed(2, _O_WRONLY);
  // Bytes in, bytes out: the C runtime's text mode would turn "\n" into "\r\n" in the records and
  // end reading at a Ctrl-Z. Standard error stays text: its lines are for people.
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  return streams;
}

// Windows has neither SIGPIPE nor SIGXFSZ: a failed write is an error of its own already.
void StandardStreams::ignoreWriteSignals() {}

}  // namespace vorn
