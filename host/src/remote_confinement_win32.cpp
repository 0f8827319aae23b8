// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <cstdint>
#include <limits>

#include "job_limits_win32.h"
#include "remote_confinement.h"

namespace vorn {

JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits(const ResourceLimits& limits) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  // Kept from the job as it was made: the remote dies with the host.
  job.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (limits.memoryBytes) {
    // Committed private memory of each process in the job; an allocation past it fails.
    job.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    job.ProcessMemoryLimit = static_cast<SIZE_T>(*limits.memoryBytes);
  }
  if (limits.cpuTime) {
    // User-mode time of each process, in 100 ns ticks; the system ends a process past it.
    constexpr long long kTicksPerSecond = 10000000LL;
    constexpr long long kMostSeconds = std::numeric_limits<LONGLONG>::max() / kTicksPerSecond;
    const long long seconds = limits.cpuTime->count();
    job.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
    job.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
        seconds > kMostSeconds ? std::numeric_limits<LONGLONG>::max() : seconds * kTicksPerSecond;
  }
  if (limits.threads) {
    // The job counts processes, not threads: the remote itself and the ones the module may start.
    job.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
    const uint32_t added = *limits.threads;
    job.BasicLimitInformation.ActiveProcessLimit =
        added == std::numeric_limits<DWORD>::max() ? added : static_cast<DWORD>(added + 1);
  }
  // No core files on Windows; a crash leaves what Windows Error Reporting is set to keep.
  return job;
}

// The job object's limits, set on the suspended remote's job.
struct RemoteConfinement::Prepared {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
};

// Here, where Prepared is complete.
RemoteConfinement::RemoteConfinement(const SessionOptions& options) : limits_(options.limits) {
  if (limits_) prepareLimits(*limits_);
  if (options.sandbox) prepareSandbox(*options.sandbox);
}

RemoteConfinement::~RemoteConfinement() = default;

void RemoteConfinement::prepareLimits(const ResourceLimits& limits) {
  if (limits.openFiles) {
    throw SessionError(SessionError::Kind::Unavailable,
                       "the open-file limit cannot be applied on Windows: the system has no limit of a "
                       "process's handles to set");
  }
  prepared_ = std::make_unique<Prepared>();
  prepared_->limits = jobLimits(limits);
}

void RemoteConfinement::prepareSandbox(const SandboxOptions& /*sandbox*/) {
  throw SessionError(SessionError::Kind::Unavailable,
                     "the sandbox is Linux-only (Landlock and seccomp); Windows has no counterpart here: "
                     "run without a sandbox");
}

int RemoteConfinement::apply(void* job) const noexcept {
  if (!prepared_) return 0;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = prepared_->limits;
  if (!::SetInformationJobObject(static_cast<HANDLE>(job), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return static_cast<int>(::GetLastError());
  }
  return 0;
}

bool RemoteConfinement::passedCpuTime(const ChildExit& /*exit*/, const ChildUsage& usage,
                                      long long /*seconds*/) const {
  return usage.cpuTimeLimitMet;
}

}  // namespace vorn
