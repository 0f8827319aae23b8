// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/test_platform.h"

namespace vorn::test {
namespace {

bool fileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

// Linux keeps both in the shared-memory file system, a semaphore as "sem." + its name.
bool segmentExists(const std::string& name) { return fileExists("/dev/shm/" + name); }
bool semaphoreExists(const std::string& name) { return fileExists("/dev/shm/sem." + name); }

int missingObjectError() { return ENOENT; }
int nameTakenError() { return EEXIST; }

}  // namespace vorn::test
