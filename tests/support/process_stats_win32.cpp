// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The same figures on Windows, from the system's own accounts: the working set, the handle count,
// the threads and processes of a tool-help snapshot, the mapped regions of this address space.
// Windows leaves no shared objects behind (they go with their last handle): none are ever found.

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include "support/process_stats.h"

namespace vorn::test {
namespace {

// Calls `visit` with each entry of a snapshot of `kind` (threads or processes).
template <typename Entry, typename First, typename Next, typename Visit>
void walk(DWORD kind, First first, Next next, Visit visit) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(kind, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  Entry entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = first(snapshot, &entry); more; more = next(snapshot, &entry)) visit(entry);
  ::CloseHandle(snapshot);
}

}  // namespace

uint64_t residentBytes(pid_t pid) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return 0;
  PROCESS_MEMORY_COUNTERS counters{};
  const bool known = ::GetProcessMemoryInfo(process, &counters, sizeof counters) != 0;
  ::CloseHandle(process);
  return known ? counters.WorkingSetSize : 0;
}

size_t openDescriptors() {
  DWORD handles = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &handles) ? handles : 0;
}

size_t threadCount() {
  size_t threads = 0;
  const DWORD self = ::GetCurrentProcessId();
  walk<THREADENTRY32>(TH32CS_SNAPTHREAD, ::Thread32First, ::Thread32Next, [&](const THREADENTRY32& entry) {
    if (entry.th32OwnerProcessID == self) ++threads;
  });
  return threads;
}

size_t mappingCount() {
  size_t regions = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* at = nullptr; ::VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && (region.Type == MEM_MAPPED || region.Type == MEM_IMAGE)) ++regions;
  }
  return regions;
}

std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  const DWORD self = ::GetCurrentProcessId();
  walk<PROCESSENTRY32>(TH32CS_SNAPPROCESS, ::Process32First, ::Process32Next,
                       [&](const PROCESSENTRY32& entry) {
                         if (entry.th32ParentProcessID == self)
                           children.push_back(static_cast<pid_t>(entry.th32ProcessID));
                       });
  return children;
}

std::vector<std::string> sharedObjectsOf(const std::vector<std::string>& /*baseNames*/) { return {}; }

}  // namespace vorn::test
