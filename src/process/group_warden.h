// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::GroupWarden: a small process forked from VornRemote before anything else runs, which ends
// the remote's process group when the remote ends. The host ends the group itself whenever it ends
// a session; the warden covers the host's own death, when the kernel's death signal kills the remote
// alone and would leave what the module started (helpers in the group) running with parent 1.
// A process that leaves the group (setsid, setpgid) escapes the warden as it escapes the host.
// POSIX alone (group_warden_posix.cpp): on Windows the host's job object does this work, and start()
// returns false (group_warden_win32.cpp).
#pragma once

namespace Remote {

class GroupWarden {
 public:
  // Forks the warden when this process leads its process group, as the host starts it; otherwise the
  // group is someone else's (a shell's, a test runner's) and nothing is done. Call while the process
  // has a single thread, before any descriptor of the session is opened. Returns whether a warden runs.
  static bool start();
};

}  // namespace Remote
