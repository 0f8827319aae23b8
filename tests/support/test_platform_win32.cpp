// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include "support/test_platform.h"

namespace vorn::test {
namespace {

bool found(HANDLE object) {
  if (object == nullptr) return false;
  ::CloseHandle(object);
  return true;
}

}  // namespace

unsigned long currentProcessId() { return ::GetCurrentProcessId(); }

// An object lives while any handle to it is open: found by name, it is still there.
bool segmentExists(const std::string& name) { return found(::OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str())); }
bool semaphoreExists(const std::string& name) {
  return found(::OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str()));
}

int missingObjectError() { return ERROR_FILE_NOT_FOUND; }
int nameTakenError() { return ERROR_ALREADY_EXISTS; }

}  // namespace vorn::test
