// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "containment/kernel_support.h"

namespace Remote {

// The sandbox is Linux-only: Windows offers neither part, and a session refuses the sandbox there.
int KernelSupport::landlockAbi() { return 0; }

bool KernelSupport::seccompFilters() { return false; }

}  // namespace Remote
