// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <vorn/host/host_session.h>

#include "base/mutex.h"
#include "vorn-run/signal_watcher.h"

namespace vorn {
namespace {

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTSTP);
  return set;
}

}  // namespace

void SignalWatcher::blockSignals() {
  const sigset_t set = watchedSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The signalfd that the watched signals are read from, and the pipe that wakes the watcher.
struct SignalWatcher::Source {
  int signalFd = -1;
  int wakePipe[2] = {-1, -1};

  Source() {
    const sigset_t set = watchedSignals();
    signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (signalFd < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(signalFd);
      throw std::system_error(error, std::generic_category(), "pipe2");
    }
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    ::close(signalFd);
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
  }
};

SignalWatcher::SignalWatcher(std::chrono::milliseconds grace, std::function<void(const std::string&)> say)
    : grace_(grace), say_(std::move(say)), source_(std::make_unique<Source>()) {
  try {
    thread_ = std::thread(&SignalWatcher::watch, this);
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot start the thread that watches for Ctrl-C: " + e.code().message());
  }
}

SignalWatcher::~SignalWatcher() {
  {
    Remote::MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  if (canceller_.joinable()) canceller_.join();
}

void SignalWatcher::wake() {
  const char byte = 0;
  // A full pipe already holds a wake-up; nothing is lost when this write fails.
  ssize_t ignored = ::write(source_->wakePipe[1], &byte, 1);
  (void)ignored;
}

void SignalWatcher::watch() {
  for (;;) {
    const std::optional<std::chrono::milliseconds> left = nextWait();
    if (!left) return;
    const int timeout = *left == kNoEnd ? -1 : static_cast<int>(left->count());
    pollfd fds[2] = {{source_->signalFd, POLLIN, 0}, {source_->wakePipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) {
      onGraceOver();
      continue;
    }
    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(source_->wakePipe[0], drain, sizeof drain) > 0) {
      }
    }
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(source_->signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        onRequest(info.ssi_signo == SIGTSTP ? Request::kStop : Request::kInterrupt);
      }
    }
  }
}

void SignalWatcher::stopWithTheRemote() {
  // Held while stopped: the session cannot end under the watcher, and nothing else runs meanwhile.
  Remote::MutexLock lock(mutex_);
  HostSession* session = state_ == State::kAttached ? session_ : nullptr;
  // The remote leads a process group of its own, which the terminal's Ctrl-Z does not reach; it is
  // vorn-run's child, not reaped before detach(), so its id is still its own.
  const int group = session != nullptr ? session->remotePid() : -1;
  if (session != nullptr) session->pauseDeadlines();
  if (group > 0) ::kill(-group, SIGSTOP);
  // Stops every thread of vorn-run. Sent to this thread, so that it is itself stopped before the
  // call returns (sent to the process, another thread could take it while this one runs on): the
  // call returns once the shell continues vorn-run (fg, bg).
  ::pthread_kill(::pthread_self(), SIGSTOP);
  if (group > 0) ::kill(-group, SIGCONT);
  if (session != nullptr) session->resumeDeadlines();
}

void SignalWatcher::killProcess(int pid) { ::kill(pid, SIGKILL); }

}  // namespace vorn
