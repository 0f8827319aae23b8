// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Carries a failure that a service entry met inside its nested outbound call across the module's C
// frames, which no C++ exception may cross. The entry keeps the exception here and returns 23 to the
// module; the dispatcher raises it again as soon as the module's operation returns, so the program
// still ends the way it would had the exception passed straight through.
//
// Thread safety: the slot is per thread. An entry keeps the failure on the thread that called it, and
// the dispatcher, running the module's operation on that same thread, finds it there. A failure kept
// on a thread of the module's own is never raised again; the entry's 23 is all that reports it.
#pragma once

#include "transport/remote_exception.h"

namespace Remote {

class TransportFailure {
 public:
  // Keeps a copy of the failure, unless one is already kept on this thread: the first failure is
  // the cause, later ones are its consequences.
  static void store(const RemoteException& failure);
  // Keeps the exception being handled (inside a catch block), with the same rule.
  static void storeCurrent();
  // Raises the kept failure, if any, and forgets it.
  static void rethrowIfAny();
  // Whether a failure is kept on this thread.
  static bool pending();
};

}  // namespace Remote
