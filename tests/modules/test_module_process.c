// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The process commands of vorn_test_module: a helper process started the way a module may start
// one, and an end of the remote process that comes only after TERMINATE, from an exit handler. How a
// helper starts and how the process ends at once are each platform's (test_module_process_posix.c,
// test_module_process_win32.c).

#include <stdlib.h>
#include <string.h>

#include "test_module.h"

enum { TM_AT_EXIT_NONE, TM_AT_EXIT_KILL, TM_AT_EXIT_CODE };

static int tmAtExitKind = TM_AT_EXIT_NONE;
static int tmAtExitCode = 0;

static void tmEndAtExit(void) {
  if (tmAtExitKind == TM_AT_EXIT_KILL) tmKillSelf();
  if (tmAtExitKind == TM_AT_EXIT_CODE) _Exit(tmAtExitCode);
}

// "at-exit kill|exit [code]": when the remote process exits, an exit handler kills it (as SIGKILL
// would) or ends it with the code (default 3).
static int tmAtExit(TmLine* line, TmText* out) {
  static int registered = 0;
  const char* kind = tmToken(line);
  int32_t code = 3;
  if (kind == NULL || (strcmp(kind, "kill") != 0 && strcmp(kind, "exit") != 0))
    return tmTextPrintf(out, "error usage: at-exit kill|exit [code]"), 0;
  const char* token = tmToken(line);
  if (token != NULL && !tmI32(token, &code)) return tmTextPrintf(out, "error bad exit code"), 0;
  if (!registered && atexit(tmEndAtExit) != 0) return tmTextPrintf(out, "error atexit failed"), 0;
  registered = 1;
  tmAtExitKind = kind[0] == 'k' ? TM_AT_EXIT_KILL : TM_AT_EXIT_CODE;
  tmAtExitCode = (int)code;
  tmTextPrintf(out, "ok");
  return 1;
}

int tmProcessCommand(const char* name, TmLine* line, TmText* out) {
  if (strcmp(name, "spawn-helper") == 0) return tmSpawnHelper(out);
  if (strcmp(name, "at-exit") == 0) return tmAtExit(line, out);
  return -1;
}
