// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Windows: the host puts the remote into a job object that ends the remote and every process it
// starts when the host ends (the job's last handle closes with the host). There is no process group
// for the remote to watch over, and no warden.

#include "process/group_warden.h"

namespace Remote {

bool GroupWarden::start() { return false; }

}  // namespace Remote
