// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <sys/mman.h>
#include <unistd.h>

#include "check/page_memory.h"

namespace Remote {

std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

void* mapPages(std::size_t length) {
  void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

bool protectPages(void* address, std::size_t length) { return ::mprotect(address, length, PROT_NONE) == 0; }

void unmapPages(void* address, std::size_t length) { ::munmap(address, length); }

}  // namespace Remote
