// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/object_names.h"

namespace Remote {

// Windows knows the objects under their own names, in the session's namespace of kernel objects:
// no prefix ("Global\\", "Local\\") is added.
std::string platformName(const std::string& name) { return name; }

}  // namespace Remote
