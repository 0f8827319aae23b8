// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>

#include "transport/processor_load.h"

namespace Remote {

long onlineCpus() { return ::sysconf(_SC_NPROCESSORS_ONLN); }

long usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return ::sysconf(_SC_NPROCESSORS_ONLN);
}

// "R" of "R/T", the fourth field of /proc/loadavg.
long runnableThreads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  long runnable = -1;
  long total = 0;
  if (std::sscanf(text, "%*s %*s %*s %ld/%ld", &runnable, &total) != 2) return -1;
  return runnable;
}

}  // namespace Remote
