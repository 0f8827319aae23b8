// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <malloc.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "check/process_facts.h"

namespace Remote {
namespace {

// The bytes of the busy blocks of the C runtime's heap, the module's allocations and the
// remote's alike (one msvcrt serves both), walked under the heap's lock.
uint64_t busyHeapBytes() {
  HANDLE heap = reinterpret_cast<HANDLE>(::_get_heap_handle());
  if (heap == nullptr || ::HeapLock(heap) == 0) return 0;
  uint64_t bytes = 0;
  PROCESS_HEAP_ENTRY entry{};
  while (::HeapWalk(heap, &entry) != 0) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
  }
  ::HeapUnlock(heap);
  return bytes;
}

uint32_t threadsOfThisProcess() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = ::GetCurrentProcessId();
  uint32_t count = 0;
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  for (BOOL more = ::Thread32First(snapshot, &thread); more != 0; more = ::Thread32Next(snapshot, &thread)) {
    if (thread.th32OwnerProcessID == self) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

uint64_t microseconds(const FILETIME& time) {
  ULARGE_INTEGER ticks{};
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return ticks.QuadPart / 10;  // 100-nanosecond ticks
}

}  // namespace

// Descriptors are the process's open handles. CPU time and peak memory are the remote's own: a
// Windows process has no count of its ended children (the host's job object has).
ProcessFacts ProcessFacts::now() {
  ProcessFacts facts;
  HANDLE self = ::GetCurrentProcess();
  facts.heapInUse = busyHeapBytes();
  DWORD handles = 0;
  if (::GetProcessHandleCount(self, &handles) != 0) facts.descriptors = handles;
  facts.threads = threadsOfThisProcess();
  FILETIME created{}, exited{}, kernel{}, user{};
  if (::GetProcessTimes(self, &created, &exited, &kernel, &user) != 0) {
    facts.cpuMicroseconds = microseconds(kernel) + microseconds(user);
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (::K32GetProcessMemoryInfo(self, &memory, sizeof memory) != 0)
    facts.peakResidentKiB = memory.PeakWorkingSetSize / 1024;
  return facts;
}

}  // namespace Remote
