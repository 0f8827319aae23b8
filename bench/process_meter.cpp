// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "process_meter.h"

#include <dirent.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace vorn::bench {

uint64_t ownCpuNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

namespace {

// The sum over the threads of process `pid` of what `read` takes from the thread's file `name`.
template <typename Read>
uint64_t sumOverThreads(pid_t pid, const char* name, Read read) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = ::opendir(tasks.c_str());
  if (directory == nullptr) return 0;
  uint64_t total = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    std::FILE* file = std::fopen((tasks + "/" + entry->d_name + "/" + name).c_str(), "re");
    if (file == nullptr) continue;
    total += read(file);
    std::fclose(file);
  }
  ::closedir(directory);
  return total;
}

}  // namespace

uint64_t processCpuNanoseconds(pid_t pid) {
  // The first field of a thread's schedstat is its time on a CPU in nanoseconds; the process's
  // own stat file counts in clock ticks only.
  return sumOverThreads(pid, "schedstat", [](std::FILE* file) -> uint64_t {
    unsigned long long onCpu = 0;
    return std::fscanf(file, "%llu", &onCpu) == 1 ? onCpu : 0;
  });
}

uint64_t processWakeUps(pid_t pid) {
  return sumOverThreads(pid, "status", [](std::FILE* file) -> uint64_t {
    char line[256];
    unsigned long long switches = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &switches) == 1) return switches;
    }
    return 0;
  });
}

uint64_t residentBytes(pid_t pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
  if (file == nullptr) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1) break;
  }
  std::fclose(file);
  return kib * 1024;
}

}  // namespace vorn::bench
