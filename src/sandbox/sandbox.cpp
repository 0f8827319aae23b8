// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "sandbox/sandbox.h"

#include <sys/prctl.h>
#include <unistd.h>

#include "containment/kernel_support.h"
#include "sandbox/filesystem_rules.h"
#include "sandbox/system_call_filter.h"

namespace Remote {
namespace {

// Devices that hold nothing of anyone's; writing to them is harmless.
constexpr const char* kDevices[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"};

std::string join(std::string text, const std::string& more) {
  if (more.empty()) return text;
  return text.empty() ? more : text + "; " + more;
}

}  // namespace

const char* const Sandbox::kSystemReadable[] = {"/usr",
                                                "/lib",
                                                "/lib64",
                                                "/lib32",
                                                "/libx32",
                                                "/etc/ld.so.cache",
                                                "/etc/ld.so.conf",
                                                "/etc/ld.so.conf.d",
                                                "/etc/localtime",
                                                "/sys/devices/system/cpu",
                                                nullptr};
const char* const Sandbox::kNetworkReadable[] = {
    "/etc/hosts",    "/etc/resolv.conf", "/etc/nsswitch.conf", "/etc/gai.conf",        "/etc/host.conf",
    "/etc/services", "/etc/protocols",   "/etc/ssl",           "/etc/ca-certificates", nullptr};

std::string Sandbox::apply(const ContainmentSettings& settings) {
  std::string missing;
  // Always, whatever else the kernel lacks: nothing started from here on gains privileges.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) missing = join(missing, "no new privileges");

  const int abi = KernelSupport::landlockAbi();
  bool signalsConfined = false;
  if (abi < KernelSupport::kLandlockFilesystem) {
    missing = join(missing, "filesystem rules (the kernel offers no Landlock)");
  } else {
    FilesystemRules rules(abi);
    // Only this process's own entries under /proc; its pid is fixed by now.
    const std::string ownProc = "/proc/" + std::to_string(::getpid());
    bool made = rules.valid();
    for (const char* const* path = kSystemReadable; made && *path != nullptr; ++path) rules.allowRead(*path);
    if (settings.allowNetwork) {
      for (const char* const* path = kNetworkReadable; *path != nullptr; ++path) rules.allowRead(*path);
    }
    rules.allowRead(ownProc);
    for (const char* device : kDevices) rules.allowWrite(device);
    // A path that cannot be opened is left out: nothing beneath it can be reached anyway.
    for (const std::string& path : settings.allowRead) rules.allowRead(path);
    for (const std::string& path : settings.allowWrite) rules.allowWrite(path);
    if (made && rules.restrict()) {
      signalsConfined = rules.confinesSignals();
    } else {
      missing = join(missing, "filesystem rules (the kernel refused the Landlock ruleset)");
    }
  }

  if (!KernelSupport::seccompFilters()) {
    missing = join(missing, "system-call filter (the kernel offers no seccomp filters)");
  } else {
    SystemCallFilter::Choices choices;
    choices.allowNetwork = settings.allowNetwork;
    choices.confineSignals = !signalsConfined;
    const std::string failed = SystemCallFilter::install(choices);
    if (!failed.empty()) missing = join(missing, "system-call filter (" + failed + ")");
  }
  return missing;
}

}  // namespace Remote
