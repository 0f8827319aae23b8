// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "child_process.h"

namespace vorn {
namespace {

// How long the destructor waits for a killed child; SIGKILL cannot be caught, so only a child stuck
// in the kernel takes longer, and then it is left behind rather than hanging the host.
constexpr std::chrono::milliseconds kReapTimeout{5000};
constexpr std::chrono::milliseconds kPollInterval{5};

// What the error pipe carries when the child fails before its program runs.
struct ChildFailure {
  int inSetup;  // 1: the ChildSetup failed; 0: the exec did
  int error;
};

[[noreturn]] void failChild(int errorPipe, int inSetup, int error) {
  const ChildFailure failure{inSetup, error};
  ssize_t ignored = ::write(errorPipe, &failure, sizeof failure);
  (void)ignored;
  ::_exit(127);
}

// Runs in the child before its exec: only async-signal-safe calls, and no writes to memory that
// the parent may read (the child may share it, see makeChild). Never returns.
[[noreturn]] void becomeChild(pid_t parent, int errorPipe, const char* path, char* const* argv,
                              const ChildSetup* setup) {
  // Signals ignored or blocked here would stay so across exec.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) ::sigaction(number, &defaultAction, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // A process group of its own: a terminal's Ctrl-C goes to the host alone, which then cancels the
  // module's execution in order instead of having the remote killed under it.
  ::setpgid(0, 0);

  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the death signal was asked for; then nobody would send it.
  if (::getppid() != parent) ::_exit(127);
  if (setup != nullptr) {
    if (const int error = setup->apply(nullptr)) failChild(errorPipe, 1, error);
  }

#ifdef CLOSE_RANGE_CLOEXEC
  // Whatever the host has open, the remote gets only the standard streams (and the error pipe,
  // which is close-on-exec already).
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
  ::execv(path, argv);
  failChild(errorPipe, 0, errno);
}

// What the child needs to become the program, all of it made before the child exists.
struct ChildStart {
  pid_t parent;
  int errorPipe;
  const char* path;
  char* const* argv;
  const ChildSetup* setup;
};

int childEntry(void* start) {
  const ChildStart& what = *static_cast<const ChildStart*>(start);
  becomeChild(what.parent, what.errorPipe, what.path, what.argv, what.setup);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The stack the child runs on until its exec: becomeChild and a ChildSetup need little.
constexpr size_t kChildStackSize = 64 * 1024;
#endif

// Makes the child, which runs childEntry(start); its pid, or -1 with errno.
// The child shares the parent's memory until it execs, and the calling thread waits for that
// (CLONE_VM | CLONE_VFORK, what posix_spawn does), so a start costs the same whatever the host's
// size: fork copies the page tables of the whole host, milliseconds for a host of a few hundred
// MiB, and then charges the host a fault on each page it writes. Every signal stays blocked
// across the clone, so that no handler of the host runs in the child, on the host's memory,
// before becomeChild resets them all. The sanitizers' runtimes keep state of their own in that
// memory, which the child's intercepted calls (sigaction) would change under the host: there the
// child is forked.
pid_t makeChild(ChildStart& start) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const pid_t pid = ::fork();
  if (pid == 0) childEntry(&start);
  return pid;
#else
  void* stack = ::mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  // The stack grows down from its end.
  const pid_t pid = ::clone(childEntry, static_cast<char*>(stack) + kChildStackSize,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::munmap(stack, kChildStackSize);  // the child has executed its program or ended by now
  errno = error;
  return pid;
#endif
}

std::optional<ChildExit> exitFrom(const siginfo_t& info) {
  ChildExit exit;
  if (info.si_code == CLD_EXITED) {
    exit.exitCode = info.si_status;
  } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    exit.signal = info.si_status;
  } else {
    return std::nullopt;  // stopped or continued: still there
  }
  return exit;
}

// The CPU time `pid` has used, in seconds, while it is a child not yet reaped; nothing when unknown.
std::optional<double> cpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold anything; the fields after it are plain.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Fields 3 to 13, then utime (14) and stime (15), in clock ticks.
  for (int i = 3; i <= 13 && fields >> field;) ++i;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

std::string ChildExit::describe() const {
  if (exitCode) return "exited with code " + std::to_string(*exitCode);
  if (signal) {
    std::string text = "was killed by signal " + std::to_string(*signal);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* description = sigdescr_np(*signal)) text += std::string(" (") + description + ")";
#endif
    return text;
  }
  return "ended";
}

// The POSIX child: its pid, and how it ended once reaped.
struct ChildProcess::State {
  pid_t pid = -1;
  std::optional<ChildExit> reaped;
};

namespace {

// Sends SIGKILL to the process group the unreaped child leads. The child made itself the leader
// of a group with its own pid before it ran anything (see becomeChild); until it is reaped, that
// group id cannot pass to another group.
void endGroup(const ChildProcess::State& state) {
  if (state.pid > 0 && !state.reaped) ::kill(-state.pid, SIGKILL);
}

}  // namespace

// A handle without a process has no state (a default-made or moved-from one).
ChildProcess::ChildProcess() = default;
ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    end();
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { end(); }

pid_t ChildProcess::pid() const { return state_ ? state_->pid : -1; }

void* ChildProcess::waitHandle() const { return nullptr; }

ChildUsage ChildProcess::usage() const {
  ChildUsage usage;
  if (state_ && !state_->reaped) usage.cpuSeconds = cpuSeconds(state_->pid);
  return usage;
}

ChildProcess ChildProcess::spawn(const std::string& path, const std::vector<std::string>& args,
                                 const ChildSetup* setup) {
  // Everything the child needs is made before it exists: the child may not allocate.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(path);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot make a pipe for the new process");
  ChildStart start{::getpid(), errorPipe[1], path.c_str(), argv.data(), setup};
  const pid_t pid = makeChild(start);
  if (pid < 0) {
    const int error = errno;
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    throw std::system_error(error, std::generic_category(), "cannot make a new process");
  }

  ::close(errorPipe[1]);
  auto state = std::make_unique<State>();
  state->pid = pid;
  ChildProcess child(std::move(state));
  // The pipe closes on a successful exec; otherwise it says what failed.
  ChildFailure failure{};
  ssize_t got;
  do {
    got = ::read(errorPipe[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(errorPipe[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    child.waitExit(kReapTimeout);
    throw std::system_error(failure.error, std::generic_category(),
                            (failure.inSetup ? "cannot set up the process for " : "cannot execute ") + path);
  }
  return child;
}

std::optional<ChildExit> ChildProcess::poll() const {
  if (!state_) return std::nullopt;
  if (state_->reaped) return state_->reaped;
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result != 0 && errno == EINTR);
  if (result != 0 || info.si_pid == 0) return std::nullopt;
  return exitFrom(info);
}

std::optional<ChildExit> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (std::optional<ChildExit> exit = poll()) {
      if (!state_->reaped) {
        // What the child started in its group is ended with it, while the unreaped child still
        // holds the group's id (no other group can have it yet).
        endGroup(*state_);
        int status = 0;
        while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
        }
        state_->reaped = exit;
      }
      return exit;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!state_ || now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
  }
}

void ChildProcess::kill() {
  // Until it is reaped the pid cannot pass to another process, so the signal reaches this child.
  if (!state_ || state_->reaped) return;
  endGroup(*state_);
  ::kill(state_->pid, SIGKILL);
}

void ChildProcess::end() noexcept {
  if (!state_ || state_->reaped) return;
  kill();
  waitExit(kReapTimeout);
}

}  // namespace vorn
