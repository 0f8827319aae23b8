// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host tests' helper processes: this test binary run again with "--child=<mode>" plays the
// remote end (or just a process that ends in a chosen way) for a test.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/test_platform.h"  // selfPath()

namespace vorn::test {

// The modes, with the arguments after the mode:
//   echo <base>                     opens the three channels and echoes every message on each, in
//                                   order, until the empty message; exits 0
//   exit-after-receive <base> <n>   opens "main", takes one message, exits with code n
//   kill-after-receive <base>       opens "main", takes one message, is killed by SIGKILL
//   silent <base>                   opens "main", takes one message, never answers
//   exit-at-once <base> <n>         opens nothing, exits with code n
//   exit <n>                        exits with code n at once
//   sleep                           sleeps until killed
// and the platform's own (remote_child_posix.cpp, remote_child_win32.cpp):
//   signals-default                 (POSIX) exits 0 when no signal is blocked or handled, else 2-4
//   fd-closed <fd>                  (POSIX) exits 0 when descriptor fd is not open, 1 otherwise
//   handle-closed <value>           (Windows) exits 0 when no handle of that value is open, 1 otherwise
//   start-sleeper                   (Windows) starts "sleep" and exits with its process id
//   host-of-sleeper                 (Windows) starts "sleep" as a ChildProcess, then ends itself
//                                   abruptly (TerminateProcess) with the sleeper's process id
//   arguments <a>...                (Windows) exits 0 when its arguments are kChildArguments' texts
//   job-limits <bytes> <s> <n>      (Windows) exits 0 when its own job kills on close and limits
//                                   memory, CPU time and processes so (0: not at all), else 1-5
// A channel that cannot be opened ends the child with code 100.
int runChild(const std::string& mode, const std::vector<std::string>& args);

// How a child that killSelf() ended is seen: SIGKILL on POSIX; on Windows the exit code of a kill.
struct ExpectedEnd {
  std::optional<int> exitCode;
  std::optional<int> signal;
};
ExpectedEnd killedEnd();

// The platform's parts of a child.
[[noreturn]] void sleepForever();
[[noreturn]] void killSelf();
// Runs a mode of the platform's own; false when `mode` is none of them.
bool runPlatformChild(const std::string& mode, const std::vector<std::string>& args, int& status);

// Texts that a command line must carry unchanged: blanks, quotes, backslashes, the empty text.
extern const std::vector<std::string> kChildArguments;

// The argument list that starts this binary in `mode`.
std::vector<std::string> childArguments(const std::string& mode, const std::vector<std::string>& args = {});

// This binary started as a ChildProcess in `mode`.
ChildProcess startChild(const std::string& mode, const std::vector<std::string>& args = {});

}  // namespace vorn::test
