// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The process commands' POSIX means: a forked helper, and SIGKILL.

#include <signal.h>
#include <unistd.h>

#include "test_module.h"

// A helper nobody ends still goes away by itself, so that a failed test leaves nothing for long.
enum { TM_HELPER_LIFETIME_SECONDS = 120 };

void tmKillSelf(void) { kill(getpid(), SIGKILL); }

// "spawn-helper": forks a process that sleeps until it is killed; "helper pid=N".
int tmSpawnHelper(TmText* out) {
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
