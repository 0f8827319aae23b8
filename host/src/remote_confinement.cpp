// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote_confinement.h"

namespace vorn {

// Matches a remote's end against the settings kept at construction and words the cause that fits.
// Strict sandbox, memory and CPU time are tried in that order and the first match wins. An empty
// result lets RemoteWatch::check() report a plain crash.
std::optional<SessionError> RemoteConfinement::explain(const ChildExit& exit, const ChildUsage& usage,
                                                       const std::string& situation) const {
  const std::string how = exit.describe();
  if (settings_.strict && exit.exitCode == Remote::kSandboxFailedExit) {
    return SessionError(SessionError::Kind::Unavailable,
                        "the remote process could not apply the strict sandbox and " + how + situation);
  }
  // The sandbox test stands above this return because a strict sandbox can be set without limits.
  if (!limits_) return std::nullopt;
  // The remote tells a crash after a failed allocation by its exit code (POSIX); Windows' job
  // object tells that an allocation met the limit.
  if (limits_->memoryBytes && (exit.exitCode == Remote::kAllocationFailedExit || usage.memoryLimitMet)) {
    return SessionError::resourceLimit("the remote process exceeded its memory limit of " +
                                           describeBytes(*limits_->memoryBytes) +
                                           " (an allocation failed, then it crashed)" + situation,
                                       SessionError::Limit::Memory, exit.exitCode, exit.signal);
  }
  if (limits_->cpuTime) {
    const long long seconds = limits_->cpuTime->count();
    // POSIX judges by the signal, for SIGKILL also by the CPU seconds used; Windows looks at
    // usage.cpuTimeLimitMet alone.
    if (passedCpuTime(exit, usage, seconds)) {
      return SessionError::resourceLimit("the remote process exceeded its CPU time limit of " +
                                             std::to_string(seconds) + " s (it " + how + ")" + situation,
                                         SessionError::Limit::CpuTime, exit.exitCode, exit.signal);
    }
  }
  return std::nullopt;
}

// Takes the largest unit that divides the count evenly, so nothing is rounded: 1610612736 is no
// whole number of GiB and gives "1536 MiB".
std::string RemoteConfinement::describeBytes(uint64_t bytes) {
  constexpr uint64_t kKiB = 1024;
  // Zero divides evenly by each unit; without its test it would read "0 GiB".
  if (bytes != 0 && bytes % (kKiB * kKiB * kKiB) == 0)
    return std::to_string(bytes / (kKiB * kKiB * kKiB)) + " GiB";
  if (bytes != 0 && bytes % (kKiB * kKiB) == 0) return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace vorn
