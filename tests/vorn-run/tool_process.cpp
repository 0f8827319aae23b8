// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "tool_process.h"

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

namespace vorn::test {
namespace {

void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

}  // namespace

ToolProcess::ToolProcess(const std::vector<std::string>& args, std::string input,
                         const std::vector<std::string>& environment, bool closeOutput,
                         const std::vector<int>& closedInChild)
    : ToolProcess(args, std::move(input), ToolLaunch{environment, closeOutput, closedInChild, "", {}}) {}

ToolProcess::ToolProcess(const std::vector<std::string>& args, std::string input, const ToolLaunch& launch)
    : input_(std::move(input)) {
  const std::vector<std::string>& environment = launch.environment;
  // A child that stops reading its input must not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // Everything the child needs is built before fork: the test process has other threads.
  std::vector<std::string> argvStorage{launch.program.empty() ? std::string(VORN_RUN_PATH) : launch.program};
  argvStorage.insert(argvStorage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvStorage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage = environment;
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
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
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
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (launch.terminal) {
    // Everything arrives on the terminal; the error pipe has no writer left.
    ::close(err_);
    err_ = -1;
  }
  if (launch.closeOutput) {
    ::close(out_);
    out_ = -1;
  }
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
  if (input_.empty()) {
    ::close(in_);
    in_ = -1;
  }
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool ToolProcess::pump() {
  pollfd fds[3];
  int* owners[3];
  nfds_t n = 0;
  if (in_ >= 0) {
    fds[n] = {in_, POLLOUT, 0};
    owners[n++] = &in_;
  }
  if (out_ >= 0) {
    fds[n] = {out_, POLLIN, 0};
    owners[n++] = &out_;
  }
  if (err_ >= 0) {
    fds[n] = {err_, POLLIN, 0};
    owners[n++] = &err_;
  }
  if (n == 0) return false;
  if (::poll(fds, n, -1) < 0) return errno == EINTR;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    int& fd = *owners[i];
    if (&fd == &in_) {
      const ssize_t wrote = ::write(fd, input_.data() + written_, input_.size() - written_);
      if (wrote > 0) written_ += static_cast<size_t>(wrote);
      if (wrote < 0 && errno != EAGAIN && errno != EINTR)
        written_ = input_.size();  // the child stopped reading
      if (written_ == input_.size()) {
        ::close(fd);
        fd = -1;
      }
      continue;
    }
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      (&fd == &out_ ? result_.out : result_.err).append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      ::close(fd);
      fd = -1;
    }
  }
  return true;
}

bool ToolProcess::waitForError(const std::string& text) {
  while (result_.err.find(text) == std::string::npos) {
    if (err_ < 0 || !pump()) return false;
  }
  return true;
}

void ToolProcess::signal(int number) { ::kill(pid_, number); }

ToolResult ToolProcess::finish() {
  while (pump()) {
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result_;
}

ToolResult ToolProcess::run(const std::vector<std::string>& args, std::string input,
                            const std::vector<std::string>& environment) {
  ToolProcess process(args, std::move(input), environment);
  return process.finish();
}

ToolResult ToolProcess::run(const std::vector<std::string>& args, std::string input,
                            const ToolLaunch& launch) {
  ToolProcess process(args, std::move(input), launch);
  return process.finish();
}

}  // namespace vorn::test
