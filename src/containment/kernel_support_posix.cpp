// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "containment/kernel_support.h"

namespace Remote {

int KernelSupport::landlockAbi() {
#ifdef SYS_landlock_create_ruleset
  const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return version > 0 ? static_cast<int>(version) : 0;
#else
  return 0;
#endif
}

bool KernelSupport::seccompFilters() {
  // Asking to install a null filter fails with EFAULT where filters exist, EINVAL where they do not.
  errno = 0;
  const int result = ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, nullptr, 0, 0);
  return result != 0 && errno == EFAULT;
}

}  // namespace Remote
