// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::AllocationWatch: notices when an allocation of this process fails (the module's and the
// remote's alike: VornRemote provides malloc and its kin, which pass every request to the C
// library's allocator and note a failure), so that a crash that follows one can be told from any
// other crash. Under a memory limit, that is what a module that ignores a null from malloc, or a
// std::bad_alloc nobody catches, looks like. Builds with a sanitizer keep the sanitizer's allocator
// and notice nothing. POSIX with glibc alone (allocation_watch_posix.cpp); on Windows the host's job
// object reports its memory limit instead, and nothing is noticed here (allocation_watch_win32.cpp).
#pragma once

namespace Remote {

class AllocationWatch {
 public:
  // Whether an allocation has failed since the process started. Async-signal-safe.
  static bool failed();
  // From now on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) after a failed allocation
  // ends the process with kAllocationFailedExit; any other keeps its own effect. Main thread, once.
  static void reportCrashes();
  // Whether reportCrashes() was called.
  static bool reporting();
};

}  // namespace Remote
