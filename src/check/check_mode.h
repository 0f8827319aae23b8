// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::CheckMode: whether this remote was asked for its checking mode ("_check_begin"). It is off
// until then, and the program behaves exactly as one without the extension. Once on, it stays on
// for the life of the process: buffers the module writes into are guarded, refused main-channel
// calls are recorded, the module's reach outside itself is watched, and identical service tables are handed
// out once (so that the remote's own heap does not grow per execution and hide a module's growth).
//
// Thread safety: enabled() may be asked on any thread.
#pragma once

namespace Remote {

class CheckMode {
 public:
  static bool enabled();
  // Turns the mode on, installs the OverrunTrap and starts the SystemCallWatch; on the thread that
  // serves the module's calls.
  static void enable();
};

}  // namespace Remote
