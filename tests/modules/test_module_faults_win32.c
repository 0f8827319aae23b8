// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The faults of vorn_test_module ("fault <operation> ..."), the Windows way: a crash is an access
// violation (exception code 0xC0000005), abort() ends with code 3, a hang sleeps for good.

#include <windows.h>

#include <stdlib.h>

#include "test_module.h"

void tmPerformFault(int kind, int code) {
  switch (kind) {
    case TM_FAULT_CRASH: {
      // Through a pointer the compiler cannot see is null: a store it could prove null it may
      // turn into a trap instruction, a fault of another kind.
      volatile int* volatile target = NULL;
      *target = 1;
    } break;
    case TM_FAULT_ABORT:
      abort();
    case TM_FAULT_EXIT:
      _exit(code);
    case TM_FAULT_HANG:
      for (;;) Sleep(INFINITE);
    default:
      break;
  }
}
