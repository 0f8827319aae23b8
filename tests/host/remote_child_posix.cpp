// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "remote_child.h"

namespace vorn::test {

[[noreturn]] void sleepForever() {
  for (;;) ::pause();
}

[[noreturn]] void killSelf() {
  ::raise(SIGKILL);
  for (;;) ::pause();
}

ExpectedEnd killedEnd() { return {std::nullopt, SIGKILL}; }

namespace {

// Whether this program's own runtime catches `number` from its start: a sanitizer build's
// runtime installs handlers for the faults it reports, in every process of that build.
bool caughtByTheRuntime(int number) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL;
#else
  (void)number;
  return false;
#endif
}

// Nothing blocked, and every disposition the default, whatever the parent had: 0, else 2 to 4.
int signalsDefault() {
  sigset_t blocked;
  if (::sigprocmask(SIG_SETMASK, nullptr, &blocked) != 0) return 2;
  for (int number = 1; number < SIGRTMIN; ++number) {
    struct sigaction action {};
    if (::sigismember(&blocked, number) == 1) return 3;
    if (number != SIGKILL && number != SIGSTOP && !caughtByTheRuntime(number) &&
        ::sigaction(number, nullptr, &action) == 0 && action.sa_handler != SIG_DFL) {
      return 4;
    }
  }
  return 0;
}

}  // namespace

bool runPlatformChild(const std::string& mode, const std::vector<std::string>& args, int& status) {
  if (mode == "signals-default") {
    status = signalsDefault();
    return true;
  }
  if (mode == "fd-closed" && args.size() == 1) {
    status = ::fcntl(std::stoi(args[0]), F_GETFD) == -1 && errno == EBADF ? 0 : 1;
    return true;
  }
  return false;
}

}  // namespace vorn::test
