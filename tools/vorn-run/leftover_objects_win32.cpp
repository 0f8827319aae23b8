// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/leftover_objects.h"

namespace vorn {

// Named objects go with their last handle: no session, however it ended, leaves one behind.
bool LeftoverObjects::canBeLeft() { return false; }

CleanupReport LeftoverObjects::removeUnused(const std::string& /*folder*/, const std::string& /*proc*/) {
  return CleanupReport();
}

}  // namespace vorn
