// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The exit codes of vorn-run, one per kind of outcome; --help and docs/vorn-run.md list them.
#pragma once

namespace vorn {

enum class ExitCode : int {
  kSuccess = 0,
  kUsage = 2,           // the command line cannot be used (also: a file it names does not exist)
  kModuleFailed = 3,    // the module answered a failing result
  kCrashed = 4,         // the remote process ended (signal or exit code) during a call
  kDeadlinePassed = 5,  // a call took longer than --deadline
  kCancelled = 6,       // Ctrl-C (SIGINT), SIGTERM or SIGHUP
  kSessionFailed = 7,   // the session broke otherwise: protocol, transport, a module breaking its contract
  kInputOutput = 8,     // the input cannot be read (missing file, malformed CSV) or the output written
  kResourceLimit = 9,   // a resource limit (memory, CPU time) ended the remote during a call
};

inline int toInt(ExitCode code) { return static_cast<int>(code); }

}  // namespace vorn
