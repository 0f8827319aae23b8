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

// The path of this test binary, to start it again as a helper ("--child=<mode>", child_mode.h);
// empty when the system does not say.
std::string selfPath();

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

// Whether the system holds a remote to the resource limits its session sets (memory, CPU time,
// processes): always on POSIX (setrlimit). On Windows the limits are the remote's job object's;
// a system that does not even report a job's limits back (wine 8, which accepts them and enforces
// none) is taken not to enforce them. Tests that need a limit to bind skip without it.
bool resourceLimitsEnforced();
// The signal that ends a remote past its CPU time limit: SIGXCPU on POSIX; none on Windows, where
// the job ends the process with an exit code.
std::optional<int> cpuTimeLimitSignal();

// Whether the system counts a process's open handles (descriptors): on POSIX always; on Windows
// GetProcessHandleCount, which wine 8 answers with 0 for every process.
bool processHandleCountKnown();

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
