// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cerrno>

#include "fault_fixture.h"
#include "protocol/wire_constants.h"
#include "transport/object_names.h"

namespace vorn::test {

bool processLeftBehind(unsigned long pid) {
  // WNOWAIT leaves a zombie as it is; a pid that is no (longer a) child of ours gives ECHILD.
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void removeObjects(const std::string& baseName) {
  for (const char* channel :
       {Remote::kMainChannel, Remote::kAsyncToRemoteChannel, Remote::kAsyncFromRemoteChannel}) {
    const Remote::ChannelObjectNames names = Remote::channelObjectNames(baseName, channel);
    ::shm_unlink(Remote::platformName(names.segment).c_str());
    ::sem_unlink(Remote::platformName(names.fromRemote).c_str());
    ::sem_unlink(Remote::platformName(names.toRemote).c_str());
  }
}

}  // namespace vorn::test
