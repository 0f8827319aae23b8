// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The three standard descriptors as vorn-run finds them at start. One that is closed would be the
// number the next open() returns (the signal descriptor, a shared segment), and reading or writing
// "standard input/output" would then touch that object: each closed one is opened on /dev/null
// instead, and vorn-run learns which were closed. On Windows (standard_streams_win32.cpp) the same
// with NUL, and standard input and output are switched to binary: vorn-run reads and writes the
// bytes as they are, its CSV's line ends included, on every platform.
#pragma once

namespace vorn {

struct StandardStreams {
  bool inputClosed = false;
  bool outputClosed = false;
  bool errorClosed = false;

  // Call first in main(), before anything opens a descriptor.
  static StandardStreams secure();

  // A reader that went away, or a file over its size limit, is a failed write to handle (the run
  // still ends the module in order), not a reason to die without cleaning up: SIGPIPE and SIGXFSZ
  // are ignored (POSIX; Windows raises neither).
  static void ignoreWriteSignals();
};

}  // namespace vorn
