// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The trap as a SIGSEGV handler.

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "check/check_extension.h"
#include "check/overrun_trap.h"
#include "check/page_memory.h"

namespace Remote {
namespace {

struct sigaction previous;

void onFault(int signal, siginfo_t* info, void* context) {
  if (OverrunTrap::inWatchedPage(info->si_addr)) ::_exit(kOverrunExitStatus);
  // Not a guard page: the fault is whatever it would have been without the trap. Returning re-runs
  // the instruction under the previous action.
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  ::sigaction(signal, &previous, nullptr);
}

}  // namespace

void OverrunTrap::install() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    setPageSize(pageSize());
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &previous);
  });
}

}  // namespace Remote
