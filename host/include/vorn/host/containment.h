// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What a session may give its module: resource limits, set on the remote process before it runs
// anything, and a sandbox that the remote applies to itself before it loads the module. Both are
// off unless asked for; docs/host-guide.md says what each guards against and what it does not.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

struct ResourceLimits {
  // Private writable memory (heap, anonymous mappings, thread stacks) of the remote process, in
  // bytes (RLIMIT_DATA). An allocation beyond it fails; a crash after a failed allocation ends the
  // session with SessionError ResourceLimit (Memory). Shared segments and code do not count.
  std::optional<uint64_t> memoryBytes;
  // CPU time of the remote process, all its threads together (RLIMIT_CPU). Past it the kernel ends
  // the process: SessionError ResourceLimit (CpuTime).
  std::optional<std::chrono::seconds> cpuTime;
  // Open descriptors (RLIMIT_NOFILE): one more open fails with EMFILE in the module. The remote
  // needs a few of its own at start, so a very small figure fails the start.
  std::optional<uint32_t> openFiles;
  // Threads and processes the module may add to the remote's own: one more fails with EAGAIN.
  // Counted in a cgroup of the session's own where the host may make one, else (for a user other
  // than root) through RLIMIT_NPROC over the user's tasks at start; start() raises Unavailable when
  // neither can be had.
  std::optional<uint32_t> threads;
  // Whether a crash may leave a core file (RLIMIT_CORE); with limits set, it may not by default.
  bool coreFiles = false;
};

struct SandboxOptions {
  // The module library the session will load: its folder (and so the file) becomes readable.
  std::string module;
  // Files or folders, with everything below them, the module may read, or read and write.
  std::vector<std::string> allowRead;
  std::vector<std::string> allowWrite;
  // Whether the module may make network sockets (of any family, local ones included).
  bool allowNetwork = false;
  // Start only when every part of the sandbox can be applied; otherwise start() raises Unavailable.
  bool strict = false;
  // Told, at start, what part of the sandbox this kernel cannot apply (without strict).
  std::function<void(const std::string& message)> warning;
};

}  // namespace vorn
