// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote/crash_end.h"

namespace Remote {

// A fatal signal ends the process by itself; the host's limits decide about core files.
void CrashEnd::install() {}

}  // namespace Remote
