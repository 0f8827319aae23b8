// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The faults of vorn_test_module ("fault <operation> ..."), the POSIX way: a crash by SIGSEGV.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "test_module.h"

void tmPerformFault(int kind, int code) {
  switch (kind) {
    case TM_FAULT_CRASH:
      // The default action, so the process dies by the signal even where a sanitizer handles it.
      signal(SIGSEGV, SIG_DFL);
      raise(SIGSEGV);
      break;
    case TM_FAULT_ABORT:
      abort();
    case TM_FAULT_EXIT:
      _exit(code);
    case TM_FAULT_HANG:
      for (;;) {
        pause();
      }
    default:
      break;
  }
}
