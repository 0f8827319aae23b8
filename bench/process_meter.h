// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What a process costs, read from the system: the CPU time of this process or of another one
// (every thread's, in nanoseconds) and another process's resident memory.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace vorn::bench {

// CPU time of every thread of this process so far.
uint64_t ownCpuNanoseconds();
// CPU time of every thread of process `pid` so far (from /proc); 0 when it cannot be read.
uint64_t processCpuNanoseconds(pid_t pid);
// Resident memory of process `pid` in bytes (VmRSS); 0 when it cannot be read.
uint64_t residentBytes(pid_t pid);

}  // namespace vorn::bench
