// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::OverrunTrap: the checking mode's handler of access faults: a SIGSEGV handler
// (overrun_trap_posix.cpp), a vectored exception handler for access violations
// (overrun_trap_win32.cpp). Guarded buffers register the inaccessible page behind them; a fault
// inside one of those pages is a write past a buffer's capacity, and the process ends at once with
// kOverrunExitStatus, at the writing instruction. Any other fault is handed on as if no trap had
// been installed (the previous action; the next handler).
//
// Thread safety: every function may be called from any thread; the handler reads the watched pages
// without a lock.
#pragma once

#include <cstddef>

namespace Remote {

class OverrunTrap {
 public:
  // Installs the handler; later calls do nothing.
  static void install();
  // Watches [begin, begin + length); returns the slot to unwatch, or -1 when every slot is taken
  // (the buffer then goes unwatched: its page still faults, as an ordinary crash).
  static int watch(const void* begin, size_t length);
  static void unwatch(int slot);
  // Counts the buffers of capacity 0 (null) in use: while there is one, a fault in the first page
  // of the address space is a write past it. Nested calls may each hold one.
  static void watchNullPage();
  static void unwatchNullPage();

  // Whether a fault at `address` is in a watched page; safe in a signal handler.
  static bool inWatchedPage(const void* address);

  static constexpr int kSlots = 64;

 private:
  // The end of the null page (the platform's page size); install() sets it.
  static void setPageSize(std::size_t bytes);
};

}  // namespace Remote
