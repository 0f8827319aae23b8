// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <pthread.h>
#include <signal.h>

#include "session_receiver.h"

namespace vorn {

void SessionReceiver::prepareThread() {
  // A fault in a shrunk segment is survived only where SIGBUS is not blocked (see MappingGuard);
  // this thread inherited the mask of whichever thread started the session.
  sigset_t busError;
  sigemptyset(&busError);
  sigaddset(&busError, SIGBUS);
  ::pthread_sigmask(SIG_UNBLOCK, &busError, nullptr);
}

}  // namespace vorn
