// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <chrono>
#include <climits>

#include "transport/named_semaphore.h"
#include "transport/object_names.h"
#include "transport/object_security_win32.h"
#include "transport/remote_exception.h"

namespace Remote {
namespace {

// NtQuerySemaphore, the one way to read a semaphore's count; ntdll exports it, the SDK does not
// declare it.
struct SemaphoreBasicInformation {
  LONG currentCount;
  LONG maximumCount;
};
using QuerySemaphore = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

QuerySemaphore querySemaphore() {
  static const QuerySemaphore query = [] {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    FARPROC address = ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQuerySemaphore") : nullptr;
    QuerySemaphore typed = nullptr;
    static_assert(sizeof typed == sizeof address, "function pointers differ in size");
    __builtin_memcpy(&typed, &address, sizeof typed);
    return typed;
  }();
  return query;
}

}  // namespace

TakeAttempt tryTake(SemaphoreHandle semaphore) {
  switch (::WaitForSingleObject(semaphore, 0)) {
    case WAIT_OBJECT_0:
      return TakeAttempt::kTaken;
    case WAIT_TIMEOUT:
      return TakeAttempt::kNotNow;
    default:
      return TakeAttempt::kFailed;
  }
}

bool ownedByAnotherUser(SemaphoreHandle semaphore, const std::string& name) {
  (void)name;  // a kernel object: its handle is all there is to ask, and no file can be swapped in
  return ownedByAnotherUser(static_cast<HANDLE>(semaphore));
}

NamedSemaphore::NamedSemaphore(const std::string& baseName, const std::string& channelName,
                               const std::string& role)
    : name_(semaphoreName(baseName, channelName, role)), platformName_(platformName(name_)) {}

NamedSemaphore::~NamedSemaphore() {
  if (semaphore_ != nullptr) ::CloseHandle(semaphore_);
}

// The name goes with the last handle (see the header).
void NamedSemaphore::removeName() { named_ = false; }

// Never reached: a kernel semaphore has no file to shrink, and the guard is never lost.
void NamedSemaphore::throwLost() const {
  throw RemoteException(RemoteException::kObjectShrunk, "semaphore \"" + name_ + "\" was lost", 0, name_);
}

void NamedSemaphore::open() {
  HANDLE semaphore = ::OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, platformName_.c_str());
  if (semaphore == nullptr) throw RemoteException::fromLastError(RemoteException::kOpeningSemaphore, name_);
  if (ownedByAnotherUser(semaphore, name_)) {
    ::CloseHandle(semaphore);
    throw RemoteException::fromErrno(RemoteException::kOpeningSemaphore, ERROR_ACCESS_DENIED, name_);
  }
  semaphore_ = semaphore;
}

void NamedSemaphore::create() {
  OwnerOnlySecurity security;
  if (!security.valid()) throw RemoteException::fromLastError(RemoteException::kCreatingSemaphore, name_);
  HANDLE semaphore = ::CreateSemaphoreA(security.attributes(), 0, LONG_MAX, platformName_.c_str());
  const DWORD error = ::GetLastError();
  if (semaphore == nullptr) {
    throw RemoteException::fromErrno(RemoteException::kCreatingSemaphore, static_cast<int>(error), name_);
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(semaphore);
    throw RemoteException::fromErrno(RemoteException::kCreatingSemaphore, ERROR_ALREADY_EXISTS, name_);
  }
  semaphore_ = semaphore;
  named_ = true;
}

void NamedSemaphore::signal() {
  if (::ReleaseSemaphore(semaphore_, 1, nullptr) == 0) {
    throw RemoteException::fromLastError(RemoteException::kReleasingSemaphore, name_);
  }
}

bool NamedSemaphore::pending() const {
  const QuerySemaphore query = querySemaphore();
  if (query == nullptr) return false;
  SemaphoreBasicInformation information{};
  // SemaphoreBasicInformation is class 0; a status of 0 is success.
  return query(semaphore_, 0, &information, sizeof information, nullptr) == 0 && information.currentCount > 0;
}

void NamedSemaphore::wait(WaitMonitor* monitor, const char* channel, const char* awaited) {
  // As on POSIX: a short spin first spares the wake-up when the peer answers within microseconds.
  if (spin_.spin(semaphore_)) {
    if (monitor != nullptr) monitor->checkSignalled(channel, awaited);
    return;
  }
  if (monitor == nullptr) {
    if (::WaitForSingleObject(semaphore_, INFINITE) != WAIT_OBJECT_0) {
      throw RemoteException::fromLastError(RemoteException::kWaitingOnSemaphore, name_);
    }
    spin_.blockedWaitEnded();
    return;
  }
  // The monitor's handle (the host's view of the remote process) ends a slice at once when it is
  // signalled. Once it was, it stays so: the rest of the wait watches the semaphore alone, in
  // slices, or it would return at once again and again.
  HANDLE handles[2] = {semaphore_, static_cast<HANDLE>(monitor->wakeHandle())};
  DWORD count = handles[1] != nullptr ? 2 : 1;
  for (;;) {
    const DWORD result =
        ::WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(monitor->slice().count()));
    if (result == WAIT_OBJECT_0) {
      spin_.blockedWaitEnded();
      monitor->checkSignalled(channel, awaited);
      return;
    }
    if (count == 2 && result == WAIT_OBJECT_0 + 1) {
      count = 1;
    } else if (result != WAIT_TIMEOUT) {
      throw RemoteException::fromLastError(RemoteException::kWaitingOnSemaphore, name_);
    }
    monitor->check(channel, awaited);
  }
}

}  // namespace Remote
