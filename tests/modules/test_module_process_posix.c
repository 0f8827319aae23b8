// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The process commands of vorn_test_module: a helper process started the way a module may start
// one, and an end of the remote process that comes only after TERMINATE, from an exit handler.

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "test_module.h"

// A helper nobody ends still goes away by itself, so that a failed test leaves nothing for long.
enum { TM_HELPER_LIFETIME_SECONDS = 120 };

enum { TM_AT_EXIT_NONE, TM_AT_EXIT_KILL, TM_AT_EXIT_CODE };

static int tmAtExitKind = TM_AT_EXIT_NONE;
static int tmAtExitCode = 0;

static void tmEndAtExit(void) {
  if (tmAtExitKind == TM_AT_EXIT_KILL) kill(getpid(), SIGKILL);
  if (tmAtExitKind == TM_AT_EXIT_CODE) _exit(tmAtExitCode);
}

// "spawn-helper": forks a process that sleeps until it is killed; "helper pid=N".
static int tmSpawnHelper(TmText* out) {
  const pid_t pid = fork();
  if (pid < 0) return tmTextPrintf(out, "error fork failed"), 0;
  if (pid == 0) {
    // Only async-signal-safe calls here: the remote has other threads.
    alarm(TM_HELPER_LIFETIME_SECONDS);
    for (;;) pause();
  }
  tmTextPrintf(out, "helper pid=%d", (int)pid);
  return 1;
}

// "at-exit kill|exit [code]": when the remote process exits, an exit handler kills it with SIGKILL
// or ends it with the code (default 3).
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
