// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/object_names.h"

namespace Remote {

// shm_open and sem_open take one leading slash and no other.
std::string platformName(const std::string& name) { return "/" + name; }

}  // namespace Remote
