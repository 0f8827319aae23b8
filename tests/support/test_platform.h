// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the tests ask of the platform they run on, one implementation per platform
// (test_platform_posix.cpp, test_platform_win32.cpp), so that one test source serves both.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vorn::test {

// This process's identifier.
unsigned long currentProcessId();

// Whether the transport's named object `name` (a segment's or a semaphore's own name, as
// object_names.h composes it) can be found by that name.
bool segmentExists(const std::string& name);
bool semaphoreExists(const std::string& name);

// The codes the system gives for a name that names no object, and for one already taken (errno on
// POSIX, a Windows error code on Windows).
int missingObjectError();
int nameTakenError();

// Process `pid` (a child of this one, not yet reaped) has ended.
bool processEnded(unsigned long pid);
// Ends process `pid` at once, as a kill from outside would: SIGKILL on POSIX, TerminateProcess
// with kKilledStatus on Windows. How a session then sees that end:
struct ProcessEnd {
  std::optional<int> exitCode;
  std::optional<int> signal;
};
void killProcess(unsigned long pid);
ProcessEnd processKilledEnd();
// What HostSession::terminate() returns for a remote ended so: 128 + SIGKILL, or kKilledStatus.
int processKilledStatus();
inline constexpr int kKilledStatus = 9;

// How a module that writes through a null pointer, or calls abort(), ends the remote: SIGSEGV and
// SIGABRT on POSIX; the access violation's code 0xC0000005 and the C runtime's exit code 3 on
// Windows.
ProcessEnd nullWriteEnd();
ProcessEnd abortEnd();

// Whether the host's removal of the objects' names takes them out of reach at once, while they are
// in use (POSIX unlinks them); on Windows a name goes only with the object's last handle.
bool namesGoWhileInUse();

// The SHA-256 of the file at `path` in 64 lower-case hex digits, by the system's own means (the
// sha256sum tool; Windows' CNG), to check the host's against something independent. Empty when
// it cannot be had.
std::string systemSha256(const std::string& path);

// Blocks the calling thread for good (until the process is killed).
[[noreturn]] void sleepUntilKilled();
// Ends this process after `delay`, whatever it does meanwhile (alarm on POSIX, a timer thread on
// Windows): a helper that would otherwise wait for good.
void endAfter(std::chrono::seconds delay);

}  // namespace vorn::test
