// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/test_platform.h"

namespace vorn::test {
namespace {

// Gives the shared tests their POSIX and Linux answers: whether a named object or a process is
// still there, which error numbers to expect, and how a killed or crashed process ends. The
// functions share no state; they go to the system at each call or return a constant. The process
// ends given here carry a signal and no exit status.
bool fileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

std::string selfPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminator and does not report a cut: 4096 bytes may be a shortened path and
  // give an empty string, while 4095 are taken.
  return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, static_cast<size_t>(n))
                                                       : std::string();
}

// Linux keeps both in the shared-memory file system, a semaphore as "sem." + its name.
bool segmentExists(const std::string& name) { return fileExists("/dev/shm/" + name); }
bool semaphoreExists(const std::string& name) { return fileExists("/dev/shm/sem." + name); }

int missingObjectError() { return ENOENT; }
int nameTakenError() { return EEXIST; }

bool processEnded(unsigned long pid) {
  siginfo_t info{};
  // WNOWAIT leaves an ended child to be reaped by its owner. With WNOHANG a running child also
  // yields 0, so the zeroed si_pid tells the two apart.
  const int result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  return result != 0 || info.si_pid != 0;  // ended (or no longer a child: reaped)
}

void killProcess(unsigned long pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); }

ProcessEnd processKilledEnd() { return {std::nullopt, SIGKILL}; }

int processKilledStatus() { return 128 + SIGKILL; }

ProcessEnd nullWriteEnd() { return {std::nullopt, SIGSEGV}; }
ProcessEnd abortEnd() { return {std::nullopt, SIGABRT}; }

bool namesGoWhileInUse() { return true; }

bool resourceLimitsEnforced() { return true; }
std::optional<int> cpuTimeLimitSignal() { return SIGXCPU; }

bool processHandleCountKnown() { return true; }

std::string systemSha256(const std::string& path) {
  FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return std::string();
  char digest[65] = "";
  // The 64 hex digits come first in the output; without output the result is empty.
  const size_t n = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, n);
}

void sleepUntilKilled() {
  // pause returns after a handled signal, hence the loop.
  for (;;) ::pause();
}

void endAfter(std::chrono::seconds delay) { ::alarm(static_cast<unsigned>(delay.count())); }

}  // namespace vorn::test
