// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <system_error>

#include "job_object.h"
#include "windows_error.h"

namespace vorn {
namespace {

// Ties a job object to a completion port and reads the port to learn which limits were met. The
// constructor joins the two before any process can be assigned, so the port is in place from the
// first process on. limitsMet() drains the port without waiting and adds what it finds to flags
// that are never cleared.
[[noreturn]] void throwLastError(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), windowsErrors(), what);
}

}  // namespace

JobObject::JobObject() {
  job_ = ::CreateJobObjectA(nullptr, nullptr);
  if (job_ == nullptr) throwLastError("cannot make a job object for the new process");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // INVALID_HANDLE_VALUE makes a new port bound to no file; the job is attached to it below.
  port_ = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = job_;
  association.CompletionPort = port_;
  if (!::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      port_ == nullptr ||
      !::SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof association)) {
    // Read before the handles are closed, since CloseHandle may change the last error.
    const DWORD error = ::GetLastError();
    // The destructor does not run when the constructor throws, so both handles are closed here.
    if (port_ != nullptr) ::CloseHandle(port_);
    ::CloseHandle(job_);
    throw std::system_error(static_cast<int>(error), windowsErrors(),
                            "cannot set up the job object for the new process");
  }
}

JobObject::~JobObject() {
  ::CloseHandle(job_);
  ::CloseHandle(port_);
}

void JobObject::assign(void* process) {
  if (!::AssignProcessToJobObject(job_, process))
    throwLastError("cannot put the new process in its job object");
}

void JobObject::terminate(unsigned exitCode) { ::TerminateJobObject(job_, exitCode); }

JobObject::LimitsMet JobObject::limitsMet() const {
  // Reading takes a message off the port for good, so the lock keeps the draining and the update
  // of `met_` together for concurrent callers.
  Remote::MutexLock lock(mutex_);
  DWORD message = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED detail = nullptr;
  // The port queues the job's messages (new and ended processes, limits met) until read.
  while (::GetQueuedCompletionStatus(port_, &message, &key, &detail, 0)) {
    // A limit on one process and one on the whole job count alike.
    if (message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT || message == JOB_OBJECT_MSG_JOB_MEMORY_LIMIT)
      met_.memory = true;
    if (message == JOB_OBJECT_MSG_END_OF_PROCESS_TIME || message == JOB_OBJECT_MSG_END_OF_JOB_TIME)
      met_.cpuTime = true;
  }
  return met_;
}

}  // namespace vorn
