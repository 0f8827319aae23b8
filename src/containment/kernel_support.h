// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::KernelSupport: what of the sandbox the running kernel offers. The host asks before it
// starts a sandboxed remote (to refuse a strict session, or to warn), the remote before it applies
// the sandbox; both run on the same kernel, so they agree. On Windows neither part exists
// (kernel_support_win32.cpp), and the host refuses a sandbox there outright.
#pragma once

namespace Remote {

class KernelSupport {
 public:
  // The Landlock ABI version the kernel offers; 0 when it has none (too old, or disabled).
  static int landlockAbi();
  // Whether seccomp filters can be installed.
  static bool seccompFilters();

  // The first ABI with the filesystem rules; the first that confines signals to the sandbox.
  static constexpr int kLandlockFilesystem = 1;
  static constexpr int kLandlockSignalScope = 6;
};

}  // namespace Remote
