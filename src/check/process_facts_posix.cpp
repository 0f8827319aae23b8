// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

#include "check/process_facts.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator replaces the C library's, and mallinfo2 no longer sees the heap. Its own
// count comes from the sanitizer runtime (declared here: not every compiler ships the header).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#define VORN_SANITIZER_ALLOCATOR 1
#endif

namespace Remote {
namespace {

// Entries of a /proc folder, "." and ".." and the folder's own descriptor not counted.
uint32_t entries(const char* folder, bool ownDescriptor) {
  DIR* directory = ::opendir(folder);
  if (directory == nullptr) return 0;
  uint32_t count = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  }
  ::closedir(directory);
  return ownDescriptor && count > 0 ? count - 1 : count;
}

}  // namespace

ProcessFacts ProcessFacts::now() {
  ProcessFacts facts;
#if defined(VORN_SANITIZER_ALLOCATOR)
  facts.heapInUse = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  facts.heapInUse = info.uordblks + info.hblkhd;
#endif
  facts.descriptors = entries("/proc/self/fd", true);
  facts.threads = entries("/proc/self/task", false);
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    if (::getrusage(who, &usage) != 0) continue;
    for (const timeval& time : {usage.ru_utime, usage.ru_stime}) {
      facts.cpuMicroseconds +=
          static_cast<uint64_t>(time.tv_sec) * 1000000u + static_cast<uint64_t>(time.tv_usec);
    }
    facts.peakResidentKiB = std::max(facts.peakResidentKiB, static_cast<uint64_t>(usage.ru_maxrss));
  }
  return facts;
}

}  // namespace Remote
