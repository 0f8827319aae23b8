// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The same figures on Windows, from the system's own accounts: the working set, the open handles,
// the threads and processes of a tool-help snapshot, the mapped regions of this address space.
// A session's shared objects go with their last handle: one still found by its name is held open.

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <initializer_list>
#include <string>

#include "support/process_stats.h"
#include "support/test_platform.h"
#include "transport/object_names.h"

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

constexpr ULONG kExtendedHandleInformation = 64;  // SystemExtendedHandleInformation
constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kObjectTypeInformation = 2;
constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004u);

// ntdll's own calls, which the import libraries do not offer.
template <typename Function>
Function ntdll(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), name)));
}

LONG ntQuerySystemInformation(ULONG kind, void* buffer, ULONG size, ULONG* needed) {
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const Query query = ntdll<Query>("NtQuerySystemInformation");
  return query != nullptr ? query(kind, buffer, size, needed) : -1;
}

// The text NtQueryObject gives for `handle`: its type's name or its own name (both begin with a
// counted string), empty when it has none.
std::wstring objectText(HANDLE handle, ULONG kind) {
  struct CountedText {
    USHORT length;  // in bytes
    USHORT capacity;
    PWSTR text;
  };
  using Query = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  static const Query query = ntdll<Query>("NtQueryObject");
  alignas(CountedText) char buffer[2048];
  ULONG got = 0;
  if (query == nullptr || query(handle, kind, buffer, sizeof buffer, &got) != 0) return std::wstring();
  const auto* text = reinterpret_cast<const CountedText*>(buffer);
  return text->text != nullptr ? std::wstring(text->text, text->length / sizeof(wchar_t)) : std::wstring();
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

// This process's entries of the system's handle table (SystemExtendedHandleInformation, which
// wine 8 fills as Windows does), since wine answers GetProcessHandleCount with 0. Left out are
// the handles the system and the runtime make for themselves and keep as they like: one on a
// running thread of this process (winpthread keeps one for a thread it did not start; a thread
// that leaks shows in threadCount() instead), and an unnamed event (a critical section gets one at
// its first contention, the C runtime's heap and stdio locks among them; the host makes none).
size_t openDescriptors() {
  struct Entry {
    PVOID object;
    ULONG_PTR process;
    ULONG_PTR handle;
    ULONG access;
    USHORT backTrace;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
  };
  struct Table {
    ULONG_PTR count;
    ULONG_PTR reserved;
    Entry entries[1];
  };
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ULONG needed = 0;
    const LONG status = ntQuerySystemInformation(kExtendedHandleInformation, buffer.data(),
                                                 static_cast<ULONG>(buffer.size()), &needed);
    if (status == kLengthMismatch && buffer.size() < (size_t{256} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status != 0) break;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    const DWORD self = ::GetCurrentProcessId();
    size_t handles = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i) {
      if (table->entries[i].process != self) continue;
      const auto handle = reinterpret_cast<HANDLE>(table->entries[i].handle);
      if (::GetProcessIdOfThread(handle) == self && ::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT)
        continue;
      if (objectText(handle, kObjectTypeInformation) == L"Event" &&
          objectText(handle, kObjectNameInformation).empty())
        continue;
      ++handles;
    }
    return handles;
  }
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

// A named object lives while a handle on it is open: one still found by its name is held by someone.
std::vector<std::string> sharedObjectsOf(const std::vector<std::string>& baseNames) {
  std::vector<std::string> left;
  for (const std::string& base : baseNames) {
    for (const char* channel : {"main", "async_toremote", "async_fromremote"}) {
      const Remote::ChannelObjectNames names = Remote::channelObjectNames(base, channel);
      if (segmentExists(Remote::platformName(names.segment))) left.push_back(names.segment);
      for (const std::string& semaphore : {names.fromRemote, names.toRemote}) {
        if (semaphoreExists(Remote::platformName(semaphore))) left.push_back(semaphore);
      }
    }
  }
  return left;
}

}  // namespace vorn::test
