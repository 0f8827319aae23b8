// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <cstdlib>

#include "child_process.h"
#include "remote_child.h"

namespace vorn::test {
namespace {

// Starts this binary as "sleep" the plain way, as a module's helper would; the process id or 0.
DWORD startSleeper() {
  std::string line = "\"" + selfPath() + "\" --child=sleep";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    return 0;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return process.dwProcessId;
}

// This process's own job against the limits expected (0: none of that kind): 0 when they match;
// 1 no job to read, 2 kill-on-close missing, 3 memory, 4 CPU time, 5 processes.
int checkJobLimits(unsigned long long memory, unsigned long long seconds, unsigned long processes) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr))
    return 1;
  const DWORD flags = job.BasicLimitInformation.LimitFlags;
  if ((flags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) == 0) return 2;
  const bool memorySet = (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0;
  if (memorySet != (memory != 0) || (memorySet && job.ProcessMemoryLimit != memory)) return 3;
  const bool timeSet = (flags & JOB_OBJECT_LIMIT_PROCESS_TIME) != 0;
  const auto ticks =
      static_cast<unsigned long long>(job.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart);
  if (timeSet != (seconds != 0) || (timeSet && ticks != seconds * 10000000ull)) return 4;
  const bool processesSet = (flags & JOB_OBJECT_LIMIT_ACTIVE_PROCESS) != 0;
  if (processesSet != (processes != 0) ||
      (processesSet && job.BasicLimitInformation.ActiveProcessLimit != processes))
    return 5;
  return 0;
}

}  // namespace

void sleepForever() {
  for (;;) ::Sleep(INFINITE);
}

void killSelf() {
  ::TerminateProcess(::GetCurrentProcess(), ChildProcess::kKilledExitCode);
  sleepForever();
}

ExpectedEnd killedEnd() { return {static_cast<int>(ChildProcess::kKilledExitCode), std::nullopt}; }

bool runPlatformChild(const std::string& mode, const std::vector<std::string>& args, int& status) {
  if (mode == "handle-closed" && args.size() == 1) {
    DWORD flags = 0;
    const auto value = static_cast<uintptr_t>(std::strtoull(args[0].c_str(), nullptr, 10));
    status = ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    return true;
  }
  if (mode == "start-sleeper") {
    status = static_cast<int>(startSleeper());
    return true;
  }
  if (mode == "host-of-sleeper") {
    // The sleeper's job closes only because this process ends: nothing of the handle's own runs.
    static ChildProcess sleeper = ChildProcess::spawn(selfPath(), childArguments("sleep"));
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(sleeper.pid()));
    sleepForever();
  }
  if (mode == "job-limits" && args.size() == 3) {
    status = checkJobLimits(std::strtoull(args[0].c_str(), nullptr, 10),
                            std::strtoull(args[1].c_str(), nullptr, 10),
                            std::strtoul(args[2].c_str(), nullptr, 10));
    return true;
  }
  if (mode == "arguments") {
    status = args == kChildArguments ? 0 : 1;
    return true;
  }
  return false;
}

}  // namespace vorn::test
