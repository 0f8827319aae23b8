// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::SystemCallWatch: the checking mode's record of the system calls by which a module reaches
// outside itself. start() installs a seccomp filter on the calling thread (the one that serves the
// module's calls) that hands each call of interest to a watching thread as a user notification; the
// watcher records the call and its arguments in the TouchRecord and lets it go on unchanged
// (SECCOMP_USER_NOTIF_FLAG_CONTINUE). Every thread and process the serving thread starts later
// inherits the filter, so the module's own threads and children are watched too.
//
// What it misses: calls of threads the remote started before the watch (its background thread,
// which serves cancellations) and calls refused by an earlier filter (the sandbox's refusals win
// over a notification). The arguments are read after the call was made, so a module that changes a
// path under a running call is recorded with the changed one; the record informs, it does not
// enforce.
//
// Thread safety: start() once, on the serving thread; Quiet and status() on any thread.
#pragma once

#include <string>

namespace Remote {

class SystemCallWatch {
 public:
  // Empty when the watch runs, else why it does not (the module then runs unwatched).
  static std::string start();
  // Whether the watch was started. A leak check at exit, which stops every thread (the watcher too)
  // and then opens files, must not run then: its opens would wait for the stopped watcher.
  static bool running();
  // "on", or why not; "off" before start().
  static std::string status();

  // While one lives, the calling thread's calls are the remote's own and are not recorded.
  class Quiet {
   public:
    Quiet();
    ~Quiet();
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    int previous_;
  };
};

}  // namespace Remote
