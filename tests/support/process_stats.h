// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What a process holds, read from /proc (process_stats_win32.cpp: the system's own accounts):
// resident memory, open descriptors, threads, mappings and child processes; and what is left in
// /dev/shm of a session's objects. The load and soak tests
// compare these before and after long runs to find leaks and debris.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::test {

// VmRSS of process `pid` in bytes; 0 when it cannot be read (the process is gone).
uint64_t residentBytes(pid_t pid);
// Descriptors open in this process, threads of this process, lines of its memory map.
size_t openDescriptors();
size_t threadCount();
size_t mappingCount();
// Processes (zombies included) whose parent is this process.
std::vector<pid_t> childProcesses();
// The entries of /dev/shm whose name contains one of `baseNames`; on Windows the names of the
// sessions' shared objects that can still be opened (held open by someone).
std::vector<std::string> sharedObjectsOf(const std::vector<std::string>& baseNames);

}  // namespace vorn::test
