// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::ContainmentSettings: what the host asks the remote to apply to itself, carried as
// arguments before the base name ("--sandbox", "--allow-read=PATH", ...). Only the last argument is
// the base name, so a remote that knows none of these reads exactly what it read before; a remote
// that knows them ignores any it does not know. Both ends use this one class: the host writes the
// arguments, the remote reads them.
#pragma once

#include <string>
#include <vector>

namespace Remote {

// How the remote ends when it must not go on. A remote that crashes after one of its allocations
// failed ends with kAllocationFailedExit instead of the crash's signal, when the host asked for it
// (allocationReport); a remote that cannot apply the strict sandbox it was asked for ends with
// kSandboxFailedExit before it serves anything.
inline constexpr int kAllocationFailedExit = 75;
inline constexpr int kSandboxFailedExit = 78;

struct ContainmentSettings {
  // Report a crash after a failed allocation through kAllocationFailedExit.
  bool allocationReport = false;
  // Apply the sandbox (no new privileges, the filesystem rules, the system-call filter).
  bool sandbox = false;
  // End with kSandboxFailedExit rather than run with a part of the sandbox missing.
  bool strict = false;
  // Network sockets may be made.
  bool allowNetwork = false;
  // Paths (files or folders, with everything below) the module may read, or read and write.
  std::vector<std::string> allowRead;
  std::vector<std::string> allowWrite;

  // The arguments that say this, to go before the base name; none for the default settings.
  std::vector<std::string> toArguments() const;
  // Reads the arguments before the last one; unknown ones are ignored.
  static ContainmentSettings fromArguments(int argc, const char* const* argv);
};

}  // namespace Remote
