// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/processor_load.h"

#include <windows.h>

namespace Remote {

long onlineCpus() {
  // Every processor group: a machine with more than 64 CPUs has more than one.
  const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 ? static_cast<long>(count) : 1;
}

long usableCpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == 0 || process == 0) {
    return onlineCpus();
  }
  long count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

long runnableThreads() { return -1; }

}  // namespace Remote
