// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include "remote/crash_end.h"

namespace Remote {

void CrashEnd::install() {
  // No error report's dialog for an unhandled exception (the process ends with the exception's
  // code), no dialog for a critical error or a library that cannot be found.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

}  // namespace Remote
