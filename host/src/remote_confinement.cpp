// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote_confinement.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "containment/kernel_support.h"

namespace vorn {
namespace {

// The CPU time `pid` has used, in seconds, while it is a child not yet reaped; nothing when unknown.
std::optional<double> cpuSeconds(pid_t pid) {
  // A process already reaped has no stat file: the read then yields an empty text, the search for
  // ')' fails, and the caller gets nothing.
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold anything; the fields after it are plain.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Fields 3 to 13, then utime (14) and stime (15), in clock ticks.
  for (int i = 3; i <= 13 && fields >> field;) ++i;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  // With 100 ticks per second, 2950 user and 150 system ticks give 31.0 seconds.
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Makes a path independent of the working directory: with "/work" current, "../data/./in" becomes
// "/data/in". The folding is textual, so symbolic links are not resolved. On failure the path
// comes back as given, without an exception.
std::string absolute(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(path, ignored);
  return full.empty() ? path : full.lexically_normal().string();
}

// Joins what this kernel lacks into one text, with "; " between two gaps. An empty result means
// nothing is lacking; the constructor decides whether a gap is an error or a warning.
std::string sandboxGaps() {
  std::string gaps;
  if (Remote::KernelSupport::landlockAbi() < Remote::KernelSupport::kLandlockFilesystem)
    gaps = "this kernel offers no Landlock, so the module's filesystem access is not confined";
  if (!Remote::KernelSupport::seccompFilters()) {
    if (!gaps.empty()) gaps += "; ";
    gaps += "this kernel offers no seccomp filters, so the module's system calls are not filtered";
  }
  return gaps;
}

}  // namespace

// Only collects here: the lists are built before the fork, so that applyInChild() has nothing to
// allocate in the child.
RemoteConfinement::RemoteConfinement(const SessionOptions& options) : limits_(options.limits) {
  if (limits_) {
    const ResourceLimits& limits = *limits_;
    if (limits.memoryBytes) {
      // RLIMIT_DATA makes allocations fail and sends no signal, so explain() has to recognize this
      // case by an exit code.
      rlimits_.push_back({RLIMIT_DATA, static_cast<rlim_t>(*limits.memoryBytes)});
      settings_.allocationReport = true;
    }
    if (limits.cpuTime) {
      // The kernel sends SIGXCPU at the soft limit and SIGKILL at the hard one, for a module that
      // catches the first.
      const auto seconds = static_cast<rlim_t>(limits.cpuTime->count());
      rlimits_.push_back({RLIMIT_CPU, seconds});
    }
    if (limits.openFiles) rlimits_.push_back({RLIMIT_NOFILE, static_cast<rlim_t>(*limits.openFiles)});
    // Zero as soft and hard limit: no core file is written, and an unprivileged child cannot raise
    // it again.
    if (!limits.coreFiles) rlimits_.push_back({RLIMIT_CORE, 0});
    if (limits.threads) tasks_ = std::make_unique<TaskLimit>(*limits.threads);
  }
  if (options.sandbox) {
    const SandboxOptions& sandbox = *options.sandbox;
    settings_.sandbox = true;
    settings_.strict = sandbox.strict;
    settings_.allowNetwork = sandbox.allowNetwork;
    // The module's own folder becomes readable. The path is made absolute first because a bare
    // "libm.so" has no parent folder, while "/work/libm.so" gives "/work".
    if (!sandbox.module.empty())
      settings_.allowRead.push_back(std::filesystem::path(absolute(sandbox.module)).parent_path().string());
    for (const std::string& path : sandbox.allowRead) settings_.allowRead.push_back(absolute(path));
    for (const std::string& path : sandbox.allowWrite) settings_.allowWrite.push_back(absolute(path));
    const std::string gaps = sandboxGaps();
    if (!gaps.empty()) {
      // Strict fails here, before a child exists; otherwise the session goes on with the parts the
      // kernel does offer.
      if (sandbox.strict)
        throw SessionError(SessionError::Kind::Unavailable, "the strict sandbox cannot be applied: " + gaps);
      if (sandbox.warning) sandbox.warning("the sandbox is incomplete: " + gaps);
    }
  }
}

// Returns 0, or the errno of the first limit refused; the limits after that one are then not set.
int RemoteConfinement::applyInChild() const noexcept {
  for (const Setting& setting : rlimits_) {
    // The hard limit equals the soft one by default, which keeps an unprivileged module from
    // raising its own limit.
    rlim_t hard = setting.value;
    // One second past the soft limit: the SIGKILL for a module that ignores SIGXCPU.
    if (setting.resource == RLIMIT_CPU) hard = setting.value + 1;
    const rlimit limit{setting.value, hard};
    if (::setrlimit(setting.resource, &limit) != 0) return errno;
  }
  if (tasks_) return tasks_->applyInChild();
  return 0;
}

std::optional<SessionError> RemoteConfinement::explain(const ChildExit& exit, pid_t pid,
                                                       const std::string& situation) const {
  const std::string how = exit.describe();
  // Tested before the limits because a strict sandbox may be in use without any.
  if (settings_.strict && exit.exitCode == Remote::kSandboxFailedExit) {
    return SessionError(SessionError::Kind::Unavailable,
                        "the remote process could not apply the strict sandbox and " + how + situation);
  }
  if (!limits_) return std::nullopt;
  if (limits_->memoryBytes && exit.exitCode == Remote::kAllocationFailedExit) {
    return SessionError::resourceLimit("the remote process exceeded its memory limit of " +
                                           describeBytes(*limits_->memoryBytes) +
                                           " (an allocation failed, then it crashed)" + situation,
                                       SessionError::Limit::Memory, exit.exitCode, exit.signal);
  }
  // SIGXCPU is proof enough, but SIGKILL can come from anyone, so it counts only when the CPU time
  // used reached the limit. With a limit of 30 s, a kill at 31.0 s is put down to the limit; one
  // at 2.5 s, or with the time unknown, is not.
  if (limits_->cpuTime) {
    const long long seconds = limits_->cpuTime->count();
    // SIGXCPU comes at the limit; SIGKILL a second later when the module caught the first.
    bool passed = exit.signal == SIGXCPU;
    if (!passed && exit.signal == SIGKILL) {
      const std::optional<double> used = cpuSeconds(pid);
      passed = used && *used >= static_cast<double>(seconds);
    }
    if (passed) {
      return SessionError::resourceLimit("the remote process exceeded its CPU time limit of " +
                                             std::to_string(seconds) + " s (it " + how + ")" + situation,
                                         SessionError::Limit::CpuTime, exit.exitCode, exit.signal);
    }
  }
  // No cause found: RemoteWatch::check() then reports a plain crash.
  return std::nullopt;
}

// Picks the largest unit that divides the size exactly, so nothing is rounded: 1610612736 gives
// "1536 MiB", not "1.5 GiB". Zero is divisible by every unit and is excluded from them, giving "0
// bytes".
std::string RemoteConfinement::describeBytes(uint64_t bytes) {
  constexpr uint64_t kKiB = 1024;
  if (bytes != 0 && bytes % (kKiB * kKiB * kKiB) == 0) return std::to_string(bytes / (kKiB * kKiB * kKiB)) + " GiB";
  if (bytes != 0 && bytes % (kKiB * kKiB) == 0) return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace vorn
