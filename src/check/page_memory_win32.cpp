// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include "check/page_memory.h"

namespace Remote {

std::size_t pageSize() {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  return system.dwPageSize;
}

void* mapPages(std::size_t length) {
  return ::VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool protectPages(void* address, std::size_t length) {
  DWORD previous = 0;
  return ::VirtualProtect(address, length, PAGE_NOACCESS, &previous) != 0;
}

void unmapPages(void* address, std::size_t length) {
  (void)length;  // a release takes the whole allocation
  ::VirtualFree(address, 0, MEM_RELEASE);
}

}  // namespace Remote
