// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "host_process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Runs this same binary again as a child in another role and reads what it prints, line by line.
// The constructor ties the child's standard output to a pipe, readLine takes lines from it until a
// timeout, and the destructor kills and reaps the child before closing the pipe.
extern char** environ;

namespace vorn::test {

std::string selfPath() {
  char path[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length; a failure
  // gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

HostProcess::HostProcess(const std::string& flag) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on standard
  // output lacks the flag and survives.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::string path = selfPath();
  std::string argument = flag;
  char* argv[] = {path.data(), argument.data(), nullptr};
  if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  output_ = fds[0];
}

HostProcess::~HostProcess() {
  killAndReap();
  if (output_ >= 0) ::close(output_);
}

std::optional<std::string> HostProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      // Bytes after the newline stay for the next call: "a\nb" returns "a" and keeps "b".
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (output_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd ready{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is recomputed.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[256];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<size_t>(got));
  }
}

void HostProcess::killAndReap() {
  // kill would take 0 or -1 as a whole group of processes; this also makes a second call harmless.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// As subreaper, this process becomes the parent of orphaned descendants and can wait for them.
OrphanReaper::OrphanReaper() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

OrphanReaper::~OrphanReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

}  // namespace vorn::test
