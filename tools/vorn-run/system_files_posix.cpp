// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "vorn-run/system_files.h"

namespace vorn {

int privateOpenFlags() { return O_CLOEXEC; }

bool sameModification(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int writeError() { return errno; }

bool isTerminal(int fd) { return ::isatty(fd) != 0; }

bool sameTerminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::isatty(a) && ::isatty(b) && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 &&
         first.st_rdev == second.st_rdev;
}

const char* endOfInputKeys() { return "Ctrl-D"; }

}  // namespace vorn
