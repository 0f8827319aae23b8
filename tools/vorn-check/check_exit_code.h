// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The exit codes of vorn-check; --help and docs/vorn-check.md list them. CI needs only "0 or not".
#pragma once

namespace vorn {

enum class CheckExitCode : int {
  kPassed = 0,     // every selected check ran and passed
  kFailed = 1,     // at least one check failed
  kUsage = 2,      // the command line cannot be used (also: a file it names does not exist)
  kSkipped = 3,    // none failed, but at least one could not run (e.g. the remote has no checking mode)
  kCannotRun = 4,  // vorn-check itself could not work: no VornRemote, unreadable input, unwritable report
};

inline int toInt(CheckExitCode code) { return static_cast<int>(code); }

}  // namespace vorn
