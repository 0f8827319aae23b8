// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "session_impl.h"

namespace vorn {

// A file mapping cannot be shrunk under its views, so there is no fault to let through.
void HostSession::Impl::prepareReceiverThread() {}

}  // namespace vorn
