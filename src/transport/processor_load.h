// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the spinning waits ask the system about its CPUs (SpinBudget, CpuPressure), one
// implementation per platform (processor_load_posix.cpp, processor_load_win32.cpp).
//
// Thread safety: any thread.
#pragma once

namespace Remote {

// The CPUs online in the machine.
long onlineCpus();
// The CPUs this process may run on (its affinity), at least 1.
long usableCpus();
// The threads of the whole machine that are running or ready to run; -1 when it cannot be told. On
// Windows, which keeps no cheap count of them, an estimate from the CPUs' busy time since the
// previous call (see processor_load_win32.cpp).
long runnableThreads();

}  // namespace Remote
