// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::SystemCallFilter: the seccomp filter of the sandbox. Every call it refuses fails with
// EPERM in the caller (clone3 with ENOSYS, so that the C library falls back to clone, whose flags
// the filter can see); nothing is ever killed by it. Always refused: process tracing and reading or
// writing another process's memory, kernel modules, mounts and namespaces, kexec and reboot, BPF and
// performance counters, keyrings, io_uring (whose operations would pass by this filter), setting
// clocks and host names, system calls of another architecture. Network sockets are refused unless
// allowed; signals to other processes unless Landlock confines them already (see FilesystemRules),
// in which case they are left to it. Applies to every thread of the process and what it starts.
#pragma once

#include <string>

namespace Remote {

class SystemCallFilter {
 public:
  struct Choices {
    bool allowNetwork = false;
    // Refuse signals to any process but this one (on kernels where Landlock does not confine them).
    bool confineSignals = false;
  };

  // Builds and installs the filter. Returns an empty text on success, else what failed.
  static std::string install(const Choices& choices);
};

}  // namespace Remote
