// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport_floor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/remote_call.h"
#include "transport/shared_memory_connector.h"

namespace vorn::bench {

SampleSet transportMessages(uint32_t bytes, uint32_t segmentSize, size_t count) {
  using Role = Remote::SharedMemoryConnector::Role;
  using Clock = SampleSet::Clock;
  const std::string base = "vorn-bench-floor-" + std::to_string(::getpid());
  // Created before the fork, so the segment and semaphores exist by the time the child opens them
  // in the remote role.
  Remote::SharedMemoryConnector host(base, "main", Role::Host, segmentSize);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 0;
    try {
      Remote::SharedMemoryConnector remote(base, "main", Role::Remote);
      Remote::RemoteCall call;
      remote.addListener(call);
      const unsigned char answer = 1;
      while (remote.receive()) remote.send(&answer, 1);
    } catch (...) {
      // An exception must not leave this branch, or the child would unwind into the parent's
      // callers.
      code = 1;
    }
    ::_exit(code);
  }
  Remote::RemoteCall answers;
  host.addListener(answers);
  const std::vector<unsigned char> message(bytes, 0x5a);
  SampleSet samples;
  for (size_t i = 0; i <= count; ++i) {
    const Clock::time_point start = Clock::now();
    if (!host.send(message.data(), bytes) || !host.receive()) throw std::runtime_error("the peer went away");
    if (i > 0) samples.add(Clock::now() - start);
  }
  // The empty message makes the child's receive return false, which ends its loop and lets waitpid
  // return.
  host.send(nullptr, 0);
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR means wait again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return samples;
}

}  // namespace vorn::bench
