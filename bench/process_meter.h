// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What a process costs, read from the system: the CPU time of this process or of another one
// (every thread's, in nanoseconds), how often its threads woke from a wait, and another process's
// resident memory.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace vorn::bench {

// CPU time of every thread of this process so far.
uint64_t ownCpuNanoseconds();
// CPU time of every thread of process `pid` so far (from /proc); 0 when it cannot be read.
uint64_t processCpuNanoseconds(pid_t pid);
// Voluntary context switches of every thread of process `pid` so far (each one a wait that blocked
// and was woken later); 0 when they cannot be read.
uint64_t processWakeUps(pid_t pid);
// Resident memory of process `pid` in bytes (VmRSS); 0 when it cannot be read.
uint64_t residentBytes(pid_t pid);

}  // namespace vorn::bench
