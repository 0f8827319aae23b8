// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>

#include "containment/kernel_support.h"
#include "remote_confinement.h"
#include "task_limit.h"

namespace vorn {
namespace {

std::string absolute(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(path, ignored);
  return full.empty() ? path : full.lexically_normal().string();
}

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

// The resource limits set in the child, and the thread limit.
struct RemoteConfinement::Prepared {
  struct Setting {
    int resource;
    rlim_t value;
  };
  std::vector<Setting> rlimits;
  std::unique_ptr<TaskLimit> tasks;
};

// Here, where Prepared is complete.
RemoteConfinement::RemoteConfinement(const SessionOptions& options) : limits_(options.limits) {
  if (limits_) prepareLimits(*limits_);
  if (options.sandbox) prepareSandbox(*options.sandbox);
}

RemoteConfinement::~RemoteConfinement() = default;

void RemoteConfinement::prepareLimits(const ResourceLimits& limits) {
  prepared_ = std::make_unique<Prepared>();
  std::vector<Prepared::Setting>& rlimits = prepared_->rlimits;
  if (limits.memoryBytes) {
    rlimits.push_back({RLIMIT_DATA, static_cast<rlim_t>(*limits.memoryBytes)});
    settings_.allocationReport = true;
  }
  if (limits.cpuTime) {
    // The kernel sends SIGXCPU at the soft limit and SIGKILL at the hard one, for a module that
    // catches the first.
    const auto seconds = static_cast<rlim_t>(limits.cpuTime->count());
    rlimits.push_back({RLIMIT_CPU, seconds});
  }
  if (limits.openFiles) rlimits.push_back({RLIMIT_NOFILE, static_cast<rlim_t>(*limits.openFiles)});
  if (!limits.coreFiles) rlimits.push_back({RLIMIT_CORE, 0});
  if (limits.threads) prepared_->tasks = std::make_unique<TaskLimit>(*limits.threads);
}

void RemoteConfinement::prepareSandbox(const SandboxOptions& sandbox) {
  settings_.sandbox = true;
  settings_.strict = sandbox.strict;
  settings_.allowNetwork = sandbox.allowNetwork;
  if (!sandbox.module.empty())
    settings_.allowRead.push_back(std::filesystem::path(absolute(sandbox.module)).parent_path().string());
  for (const std::string& path : sandbox.allowRead) settings_.allowRead.push_back(absolute(path));
  for (const std::string& path : sandbox.allowWrite) settings_.allowWrite.push_back(absolute(path));
  const std::string gaps = sandboxGaps();
  if (!gaps.empty()) {
    if (sandbox.strict)
      throw SessionError(SessionError::Kind::Unavailable, "the strict sandbox cannot be applied: " + gaps);
    if (sandbox.warning) sandbox.warning("the sandbox is incomplete: " + gaps);
  }
}

int RemoteConfinement::apply(void* /*job: none on POSIX*/) const noexcept {
  if (!prepared_) return 0;
  for (const Prepared::Setting& setting : prepared_->rlimits) {
    rlim_t hard = setting.value;
    // One second past the soft limit: the SIGKILL for a module that ignores SIGXCPU.
    if (setting.resource == RLIMIT_CPU) hard = setting.value + 1;
    const rlimit limit{setting.value, hard};
    if (::setrlimit(setting.resource, &limit) != 0) return errno;
  }
  if (prepared_->tasks) return prepared_->tasks->applyInChild();
  return 0;
}

bool RemoteConfinement::passedCpuTime(const ChildExit& exit, const ChildUsage& usage,
                                      long long seconds) const {
  // SIGXCPU comes at the limit; SIGKILL a second later when the module caught the first.
  if (exit.signal == SIGXCPU) return true;
  return exit.signal == SIGKILL && usage.cpuSeconds && *usage.cpuSeconds >= static_cast<double>(seconds);
}

}  // namespace vorn
