// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The console control handler that SignalWatcher installs on Windows, reachable by its tests:
// the system calls it on a thread of its own for each console event.
#pragma once

#include <windows.h>

#include <chrono>

namespace vorn {

// Hands `event` to the SignalWatcher that lives (TRUE), or declines it when none does (FALSE: the
// system's default, the process ends). Ctrl-C and Ctrl-Break return at once. The console's closing,
// the user's logoff and the system's shutdown end the process as soon as this returns, so for
// those it returns only once the watcher is gone (the run ended in order, the module told so), or
// after kConsoleClosingWait, whichever comes first.
BOOL WINAPI onConsoleEvent(DWORD event);

// Longer than the system waits before it ends a process whose handler has not returned: the
// system's own limit is the one that applies.
inline constexpr std::chrono::milliseconds kConsoleClosingWait{30000};

}  // namespace vorn
