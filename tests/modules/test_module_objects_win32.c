// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The "shm" commands act on what POSIX lets a module do to the remote's objects: shrink them,
// unlink them, remap them. A Windows section keeps its size while mapped and its name while open,
// and these commands have no counterpart there; they answer an error, and the entry that keeps the
// objects keeps nothing.

#include "test_module.h"

int tmObjectCommand(TmLine* line, TmText* out) {
  (void)line;
  tmTextPrintf(out, "error the shm commands act on POSIX shared objects");
  return 0;
}

void tmKeepSharedObjects(void) {}
