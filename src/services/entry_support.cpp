// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/entry_support.h"

#include "process/transport_failure.h"

namespace Remote {

Process* servingProcess() {
  Process* process = Process::instance();
  if (process == nullptr || !process->mainChannel().servingOnCurrentThread()) return nullptr;
  return process;
}

bool callHost(Process& process) {
  try {
    return process.call();
  } catch (...) {
    // Whatever left the nested call left the main channel in an unknown state: the program must end
    // as it would have, which the dispatcher sees to once the module has returned.
    TransportFailure::storeCurrent();
    return false;
  }
}

}  // namespace Remote
