// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::LeftoverObjects: `vorn-run --cleanup`. A host killed while its session started (before it
// removed the names of its nine shared objects) leaves them in /dev/shm. This removes the objects
// of this program's naming ("vorn-" and 32 hex digits, then "." for a segment; "sem." before that
// and "_" after it for a semaphore) that belong to the calling user and that no process uses: no
// process's command line names its base name (as a live remote's does), none that can be looked
// into has one mapped or open, and it was last changed more than kQuietTime ago (a host that cannot
// be looked into may be making it).
//
// On Windows nothing can be left: a named object lives exactly as long as a handle on it, so the
// nine objects vanish with the last process that held them, however it ended. removeUnused() then
// finds nothing and changes nothing (leftover_objects_win32.cpp), and `--cleanup` says so.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vorn {

struct CleanupReport {
  std::vector<std::string> removed;  // names, in the order removed
  std::vector<std::string> inUse;    // of this naming and the caller's, but in use: kept
};

class LeftoverObjects {
 public:
  static constexpr std::chrono::seconds kQuietTime{10};

  // `folder`: where the shared objects live; `proc`: the process file system to look into (both
  // POSIX only). Raises RunError (kInputOutput) when the folder cannot be read or a name cannot be
  // removed.
  static CleanupReport removeUnused(const std::string& folder = "/dev/shm",
                                    const std::string& proc = "/proc");

  // The base name ("vorn-" and 32 hex digits) of an object of this naming; empty for another name.
  static std::string baseNameOf(const std::string& objectName);

  // Whether objects can outlive their processes here at all (false on Windows).
  static bool canBeLeft();
};

}  // namespace vorn
