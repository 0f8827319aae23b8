// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tool_process.h"

namespace vorn::test {
namespace {

void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

}  // namespace

struct ToolProcess::Native {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
  size_t written = 0;
};

void ToolProcess::start(const std::vector<std::string>& argvIn, const ToolLaunch& launch) {
  native_.reset(new Native);
  Native& n = *native_;
  // A child that stops reading its input must not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // Everything the child needs is built before fork: the test process has other threads.
  std::vector<std::string> argvStorage = argvIn;
  std::vector<char*> argv;
  for (std::string& arg : argvStorage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage = launch.environment;
  if (const char* path = std::getenv("PATH")) envStorage.push_back(std::string("PATH=") + path);
  // Sanitizer settings of the test run apply to vorn-run as well.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) envStorage.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& entry : envStorage) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int in[2];
  int out[2];
  int err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  std::string terminalName;
  if (launch.terminal) {
    // The master stands in for the output pipe's read end; the child writes both streams to the slave.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pty");
    terminalName = ::ptsname(master);
    ::close(out[0]);
    out[0] = master;
  }
  const char* terminal = launch.terminal ? terminalName.c_str() : nullptr;
  const pid_t parent = ::getpid();
  n.pid = ::fork();
  if (n.pid < 0) throw std::runtime_error("fork failed");
  if (n.pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in[0], STDIN_FILENO);
    if (terminal != nullptr) {
      const int slave = ::open(terminal, O_RDWR | O_NOCTTY);
      if (slave < 0) ::_exit(125);
      ::dup2(slave, STDOUT_FILENO);
      ::dup2(slave, STDERR_FILENO);
    } else {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
    }
    for (const int fd : launch.closedInChild) ::close(fd);
    for (const auto& [resource, value] : launch.limits) {
      const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  n.in = in[1];
  n.out = out[0];
  n.err = err[0];
  if (launch.terminal) {
    // Everything arrives on the terminal; the error pipe has no writer left.
    ::close(n.err);
    n.err = -1;
  }
  if (launch.closeOutput) {
    ::close(n.out);
    n.out = -1;
  }
  ::fcntl(n.in, F_SETFL, O_NONBLOCK);
  if (input_.empty()) {
    ::close(n.in);
    n.in = -1;
  }
}

void ToolProcess::NativeEnd::operator()(Native* native) const {
  if (native->pid > 0) {
    ::kill(native->pid, SIGKILL);
    ::waitpid(native->pid, nullptr, 0);
  }
  for (int fd : {native->in, native->out, native->err}) {
    if (fd >= 0) ::close(fd);
  }
  delete native;
}

ToolProcess::~ToolProcess() = default;

bool ToolProcess::pump() {
  Native& native = *native_;
  pollfd fds[3];
  int* owners[3];
  nfds_t n = 0;
  if (native.in >= 0) {
    fds[n] = {native.in, POLLOUT, 0};
    owners[n++] = &native.in;
  }
  if (native.out >= 0) {
    fds[n] = {native.out, POLLIN, 0};
    owners[n++] = &native.out;
  }
  if (native.err >= 0) {
    fds[n] = {native.err, POLLIN, 0};
    owners[n++] = &native.err;
  }
  if (n == 0 || expired_) return false;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    expired_ = true;
    return false;
  }
  if (::poll(fds, n, static_cast<int>(left.count())) < 0) return errno == EINTR;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    int& fd = *owners[i];
    if (&fd == &native.in) {
      const ssize_t wrote = ::write(fd, input_.data() + native.written, input_.size() - native.written);
      if (wrote > 0) native.written += static_cast<size_t>(wrote);
      if (wrote < 0 && errno != EAGAIN && errno != EINTR)
        native.written = input_.size();  // the child stopped reading
      if (native.written == input_.size()) {
        ::close(fd);
        fd = -1;
      }
      continue;
    }
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      (&fd == &native.out ? result_.out : result_.err).append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      ::close(fd);
      fd = -1;
    }
  }
  return true;
}

void ToolProcess::requestStop(StopRequest how) {
  const int number = how == StopRequest::kInterrupt   ? SIGINT
                     : how == StopRequest::kTerminate ? SIGTERM
                                                      : SIGHUP;
  ::kill(native_->pid, number);
}

// A single argument may hold 128 KiB on Linux (MAX_ARG_STRLEN), the whole line far more.
size_t ToolProcess::commandLineLimit() { return 128 * 1024; }

std::vector<StopRequest> ToolProcess::orderlyStopRequests() {
  return {StopRequest::kInterrupt, StopRequest::kTerminate, StopRequest::kHangUp};
}

unsigned long ToolProcess::pid() const { return static_cast<unsigned long>(native_->pid); }

void ToolProcess::kill() { ::kill(native_->pid, SIGKILL); }

int ToolProcess::reap() {
  int status = 0;
  while (::waitpid(native_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  native_->pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vorn::test
