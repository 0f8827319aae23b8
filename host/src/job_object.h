// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::JobObject (Windows only): the job object that holds one remote process and what it starts.
// It kills every process in it when its last handle closes (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE):
// the host holds the only handle, so the remote cannot outlive the host, however the host ends.
// The job's limits (memory, CPU time, processes) are set by the session's ChildSetup; the system
// tells through the job's completion port when a process met one, which limitsMet() reports.
//
// Thread safety: limitsMet() from any thread; everything else on one thread at a time.
#pragma once

#include "base/mutex.h"

namespace vorn {

class JobObject {
 public:
  // What the job's completion port reported so far.
  struct LimitsMet {
    bool memory = false;   // a process's allocation was refused at its memory limit
    bool cpuTime = false;  // a process was ended at its CPU time limit
  };

  // Makes an unnamed job that kills its processes when closed, with a completion port of its own.
  // Raises std::system_error when the system refuses either.
  JobObject();
  JobObject(const JobObject&) = delete;
  JobObject& operator=(const JobObject&) = delete;
  // Closes the job: what still runs in it is killed.
  ~JobObject();

  // The job's HANDLE, for setting its limits.
  void* handle() const { return job_; }
  // Puts `process` (a HANDLE, suspended before it ran) in the job. Raises std::system_error.
  void assign(void* process);
  // Kills every process in the job with `exitCode`; does not wait.
  void terminate(unsigned exitCode);
  LimitsMet limitsMet() const;

 private:
  void* job_ = nullptr;
  void* port_ = nullptr;
  mutable Remote::Mutex mutex_;
  mutable LimitsMet met_ GUARDED_BY(mutex_);
};

}  // namespace vorn
