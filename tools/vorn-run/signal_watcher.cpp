// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/signal_watcher.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <stdexcept>
#include <system_error>

#include <vorn/host/host_session.h>

#include "vorn-run/exit_code.h"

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

SignalWatcher::SignalWatcher(std::chrono::milliseconds grace, std::function<void(const std::string&)> say)
    : grace_(grace), say_(std::move(say)) {
  const sigset_t set = watchedSignals();
  signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (signalFd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(signalFd_);
    throw std::system_error(error, std::generic_category(), "pipe2");
  }
  try {
    thread_ = std::thread(&SignalWatcher::watch, this);
  } catch (const std::system_error& e) {
    ::close(signalFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    throw std::runtime_error("cannot start the thread that watches for Ctrl-C: " + e.code().message());
  }
}

SignalWatcher::~SignalWatcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  if (canceller_.joinable()) canceller_.join();
  ::close(signalFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

void SignalWatcher::sessionStarting() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = State::kStarting;
}

void SignalWatcher::attach(HostSession& session, std::function<void()> cancel) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::kAttached;
    session_ = &session;
    cancel_ = std::move(cancel);
    // Interrupted while the session started: the run stops at once and has the grace period to end.
    if (signals_ > 0) graceEnd_ = std::chrono::steady_clock::now() + grace_;
  }
  wake();
}

void SignalWatcher::detach() {
  std::thread canceller;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::kDetached;
    session_ = nullptr;
    canceller = std::move(canceller_);
  }
  wake();
  // A cancellation still waiting for its reply ends within the session's cancel deadline.
  if (canceller.joinable()) canceller.join();
}

bool SignalWatcher::interrupted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signals_ > 0;
}

void SignalWatcher::wake() {
  const char byte = 0;
  // A full pipe already holds a wake-up; nothing is lost when this write fails.
  ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
  (void)ignored;
}

void SignalWatcher::watch() {
  for (;;) {
    int timeout = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      if (state_ == State::kAttached && signals_ > 0 && !killed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            graceEnd_ - std::chrono::steady_clock::now());
        timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
    }
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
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
      while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
      }
    }
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        onSignal(static_cast<int>(info.ssi_signo));
      }
    }
  }
}

void SignalWatcher::onSignal(int number) {
  if (number == SIGTSTP) {
    stopWithTheRemote();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  ++signals_;
  switch (state_) {
    case State::kIdle:
      // No session yet: nothing to cancel, nothing to clean up.
      lock.unlock();
      say_("vorn-run: cancelled");
      std::_Exit(toInt(ExitCode::kCancelled));
    case State::kStarting:
    case State::kDetached:
      return;  // the run sees interrupted() and ends
    case State::kAttached:
      break;
  }
  if (signals_ == 1) {
    graceEnd_ = std::chrono::steady_clock::now() + grace_;
    try {
      canceller_ = std::thread([cancel = cancel_] {
        try {
          cancel();
        } catch (...) {
          // The session broke meanwhile; the call in progress reports it, and the run ends anyway.
        }
      });
    } catch (const std::system_error& e) {
      // Without a thread to ask the module, the remote is ended as after a second Ctrl-C.
      killRemoteLocked();
      lock.unlock();
      say_("vorn-run: cannot start a thread to cancel the module (" + e.code().message() +
           "); ending the remote process");
      return;
    }
    lock.unlock();
    say_("vorn-run: cancelling (press Ctrl-C again to end the module at once)");
    return;
  }
  if (!killed_) {
    killRemoteLocked();
    lock.unlock();
    say_("vorn-run: ending the remote process");
    return;
  }
  // The remote is gone and vorn-run still has not ended (standard output blocked, perhaps).
  lock.unlock();
  say_("vorn-run: cancelled");
  std::_Exit(toInt(ExitCode::kCancelled));
}

void SignalWatcher::stopWithTheRemote() {
  // Held while stopped: the session cannot end under the watcher, and nothing else runs meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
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

void SignalWatcher::onGraceOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ != State::kAttached || signals_ == 0 || killed_) return;
  killRemoteLocked();
  lock.unlock();
  say_("vorn-run: the module did not stop within " + std::to_string(grace_.count()) +
       " ms; ending the remote process");
}

void SignalWatcher::killRemoteLocked() {
  killed_ = true;
  if (session_ == nullptr) return;
  // The remote is vorn-run's child and is reaped only when the session ends, after detach(): the
  // process id cannot have been reused.
  const int pid = session_->remotePid();
  if (pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace vorn
