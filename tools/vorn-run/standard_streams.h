// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The three standard descriptors as vorn-run finds them at start. One that is closed would be the
// number the next open() returns (the signal descriptor, a shared segment), and reading or writing
// "standard input/output" would then touch that object: each closed one is opened on /dev/null
// instead, and vorn-run learns which were closed.
#pragma once

namespace vorn {

struct StandardStreams {
  bool inputClosed = false;
  bool outputClosed = false;
  bool errorClosed = false;

  // Call first in main(), before anything opens a descriptor.
  static StandardStreams secure();
};

}  // namespace vorn
