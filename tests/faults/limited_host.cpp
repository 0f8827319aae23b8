// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "limited_host.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/child_mode.h"
#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"
#include "vorn/host/session_error.h"

namespace vorn::test {
namespace {

// Runs host sessions under a storage limit taken from the arguments and prints each outcome as a
// line of text. runLimitedHost picks one of two modes, and each puts its limit in place before the
// first HostSession::start, so that sessions are created under it. A limit that cannot be set
// gives a "skip" line and exit code 0. Session errors are caught and printed too, so the code 2 is
// returned only for arguments that fit neither mode.
constexpr unsigned kLifetimeSeconds = 60;

// Flushed line by line: standard output on a pipe is block-buffered, and a process ended by a
// signal would lose what it still held.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string describe(const SessionError& error) {
  return std::string("error ") + kindName(error.kind()) + " " + error.what();
}

SessionOptions options() {
  SessionOptions chosen;
  chosen.remotePath = VORN_REMOTE_PATH;
  return chosen;
}

// A /dev/shm of `kib` KiB that only this process and its children see.
bool mountSmallShm(unsigned long kib) {
  // The namespace comes first, then the private propagation, then the tmpfs: with shared
  // propagation left on, the new /dev/shm could also appear in the parent namespace.
  if (::unshare(CLONE_NEWNS) != 0) {
    say(std::string("skip no mount namespace of its own: ") + std::strerror(errno));
    return false;
  }
  const std::string size = "size=" + std::to_string(kib) + "k";
  // A change of propagation ignores the source and the type; they are named only for checkers that
  // read every argument.
  if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0) {
    say(std::string("skip no tmpfs on /dev/shm: ") + std::strerror(errno));
    return false;
  }
  return true;
}

int runInSmallShm(unsigned long kib, int sessions) {
  if (!mountSmallShm(kib)) return 0;
  // Declared before the sessions, so it is destroyed after them.
  HostServices services;
  std::vector<std::unique_ptr<HostSession>> started(static_cast<std::size_t>(sessions));
  std::vector<std::string> outcome(static_cast<std::size_t>(sessions));
  for (std::size_t i = 0; i < started.size(); ++i) {
    try {
      started[i] = HostSession::start(services, options());
      started[i]->defineTargetLibrary(VORN_TEST_MODULE_PATH);
      started[i]->initialise(1);
      started[i]->createComponent(2, "");
    } catch (const SessionError& error) {
      // Drops a session that failed halfway; the null slot makes the second loop skip it and keep
      // this error as its outcome.
      started[i].reset();
      outcome[i] = describe(error);
    }
  }
  // The pages of main that a large request touches: without storage behind them, this is where
  // a process would have taken SIGBUS.
  const std::string large = "echo\n" + std::string(900 * 1024, ' ');
  for (std::size_t i = 0; i < started.size(); ++i) {
    if (!started[i]) continue;
    try {
      started[i]->request(large);
      started[i]->terminate();
      outcome[i] = "ran";
    } catch (const SessionError& error) {
      outcome[i] = describe(error);
    }
  }
  for (std::size_t i = 0; i < outcome.size(); ++i) say(std::to_string(i + 1) + " " + outcome[i]);
  return 0;
}

// Atomic because the handler may interrupt any thread of the process.
std::atomic<int> fileSizeSignals{0};

void countFileSizeSignal(int) { ++fileSizeSignals; }

// The handler is installed before the limit, since SIGXFSZ ends the process by default.
int runUnderFileSizeLimit(rlim_t bytes) {
  struct sigaction action {};
  action.sa_handler = countFileSizeSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
  const rlimit limit{bytes, bytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    say(std::string("skip no file-size limit: ") + std::strerror(errno));
    return 0;
  }
  HostServices services;
  try {
    std::unique_ptr<HostSession> session = HostSession::start(services, options());
    say("started");
  } catch (const SessionError& error) {
    say(describe(error));
  }
  // The session has been destroyed at the end of the try block, so signals raised during its
  // teardown are counted too.
  say("xfsz " + std::to_string(fileSizeSignals.load()));
  return 0;
}

// argv[0] is the binary, argv[1] the mode's flag.
int runLimitedHost(int argc, char** argv) {
  ::alarm(kLifetimeSeconds);
  argc -= 2;
  argv += 2;
  const std::string mode = argc > 0 ? argv[0] : "";
  if (mode == "shm" && argc == 3)
    return runInSmallShm(std::strtoul(argv[1], nullptr, 10), std::atoi(argv[2]));
  if (mode == "fsize" && argc == 2) return runUnderFileSizeLimit(std::strtoull(argv[1], nullptr, 10));
  std::fprintf(stderr, "limited host: unknown mode\n");
  return 2;
}

const bool registered = registerChildMode(kLimitedHostMode, &runLimitedHost);

}  // namespace
}  // namespace vorn::test
