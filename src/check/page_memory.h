// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Whole pages of private memory for the checking mode's guarded blocks, from the platform's own
// allocator of pages: mmap and mprotect (page_memory_posix.cpp), VirtualAlloc and VirtualProtect
// (page_memory_win32.cpp).
//
// Thread safety: any thread.
#pragma once

#include <cstddef>

namespace Remote {

// The size of a page (the unit of protection).
std::size_t pageSize();
// `length` bytes of zeroed, readable and writable pages (a multiple of pageSize()); null when the
// system has none.
void* mapPages(std::size_t length);
// Makes the pages at [address, address + length) inaccessible; false when the system refused.
bool protectPages(void* address, std::size_t length);
// Gives back what mapPages() returned.
void unmapPages(void* address, std::size_t length);

}  // namespace Remote
