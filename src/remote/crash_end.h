// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::CrashEnd: a crash of the module ends this process at once, so that its host sees the end
// in the call it waits on. POSIX has nothing to do: a fatal signal ends the process
// (crash_end_posix.cpp). On Windows the system would otherwise show its error report, or the
// loader a dialog for a missing library, and hold the crashed process until someone answers; this
// process runs with those off, which the processes it starts inherit (crash_end_win32.cpp).
#pragma once

namespace Remote {

class CrashEnd {
 public:
  // Main thread, at start, before the module is loaded.
  static void install();
};

}  // namespace Remote
