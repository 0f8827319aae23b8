// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "process/group_warden.h"

namespace Remote {
namespace {

// The death signal the warden asks for; it stays blocked and is only ever taken by sigwait.
constexpr int kParentEnded = SIGUSR1;

// Runs in the forked warden: only async-signal-safe calls. Never returns.
[[noreturn]] void watch(pid_t parent, const sigset_t& wake) {
  // The warden keeps no descriptor of the remote's: no pipe of the host's stays open through it.
#ifdef CLOSE_RANGE_CLOEXEC
  ::close_range(0, ~0U, 0);
#else
  for (int fd = 0; fd < 1024; ++fd) ::close(fd);
#endif
  ::prctl(PR_SET_PDEATHSIG, kParentEnded);
  // The signal may come from anyone; only the parent's end counts. Checked after the death signal
  // was asked for, so that an end before it is not missed.
  while (::getppid() == parent) {
    int signal = 0;
    ::sigwait(&wake, &signal);
  }
  // The warden is a member of the group too, so this ends it last.
  ::kill(0, SIGKILL);
  ::_exit(0);
}

}  // namespace

bool GroupWarden::start() {
  const pid_t self = ::getpid();
  if (::getpgrp() != self) return false;
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, kParentEnded);
  sigset_t previous;
  // Blocked across the fork, so that the warden cannot be ended by it before it waits.
  if (::pthread_sigmask(SIG_BLOCK, &wake, &previous) != 0) return false;
  const pid_t warden = ::fork();
  if (warden == 0) watch(self, wake);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return warden > 0;
}

}  // namespace Remote
