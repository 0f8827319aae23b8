// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "session_receiver.h"

namespace vorn {

// A file mapping cannot be shrunk under its views, so there is no fault to let through.
void SessionReceiver::prepareThread() {}

}  // namespace vorn
