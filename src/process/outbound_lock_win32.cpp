// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include "process/outbound_lock.h"

namespace Remote {

OutboundLock::OutboundLock() {
  mutex_ = ::CreateMutexA(nullptr, FALSE, nullptr);
  if (mutex_ == nullptr) throw "mutex creation failed";
}

OutboundLock::~OutboundLock() { ::CloseHandle(mutex_); }

void OutboundLock::lock() {
  const DWORD result = ::WaitForSingleObject(mutex_, INFINITE);
  if (result == WAIT_OBJECT_0 && !abandoned_.load()) return;
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
    // Abandoned now or before: the wait made this thread the owner, which it gives up again, so
    // that every later report fails the same way instead of one of them going on mid-exchange.
    abandoned_.store(true);
    ::ReleaseMutex(mutex_);
  }
  throw "mutex acquire failed";
}

void OutboundLock::unlock() { ::ReleaseMutex(mutex_); }

}  // namespace Remote
