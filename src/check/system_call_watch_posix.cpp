// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "base/mutex.h"
#include "check/system_call_watch.h"
#include "check/touch_record.h"

namespace Remote {
namespace {

constexpr const char* kWatched[] = {"open",  "openat", "openat2", "creat", "socket", "connect",
                                    "clone", "clone3", "fork",    "vfork", "execve", "execveat",
                                    "kill",  "tgkill", "tkill",   "ptrace"};

Mutex statusMutex;
std::string statusText GUARDED_BY(statusMutex) = "off";
std::atomic<pid_t> quietThread{0};
std::atomic<bool> watching{false};

// Reads another task's memory page by page, so that a read that runs into an unmapped page still
// gives what came before it.
std::string readMemory(pid_t task, uint64_t address, size_t most, bool stopAtZero) {
  std::string out;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  while (out.size() < most && address != 0) {
    const size_t chunk = std::min(most - out.size(), page - static_cast<size_t>(address % page));
    char buffer[4096];
    const size_t want = std::min(chunk, sizeof buffer);
    iovec local{buffer, want};
    iovec remote{reinterpret_cast<void*>(address), want};
    const ssize_t got = ::process_vm_readv(task, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    const size_t length = static_cast<size_t>(got);
    if (stopAtZero) {
      const char* end = static_cast<const char*>(std::memchr(buffer, 0, length));
      if (end != nullptr) return out.append(buffer, static_cast<size_t>(end - buffer));
    }
    out.append(buffer, length);
    address += length;
  }
  return out;
}

std::string link(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The path as the calling task named it, made absolute against its folder or `folder` descriptor.
std::string absolutePath(pid_t task, int folder, uint64_t address) {
  std::string path = readMemory(task, address, TouchRecord::kMaxDetail, true);
  if (path.empty() || path[0] == '/') return path;
  const std::string proc = "/proc/" + std::to_string(task);
  const std::string base = link(folder == AT_FDCWD ? proc + "/cwd" : proc + "/fd/" + std::to_string(folder));
  return base.empty() ? path : base + "/" + path;
}

const char* accessKind(uint64_t flags) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
  return writes ? "file-write" : "file-read";
}

// The thread group (process) a task belongs to; 0 when it is gone.
pid_t processOf(pid_t task) {
  const std::string path = "/proc/" + std::to_string(task) + "/status";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[2048];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* group = std::strstr(text, "\nTgid:");
  return group == nullptr ? 0 : static_cast<pid_t>(std::strtol(group + 6, nullptr, 10));
}

std::string socketAddress(pid_t task, uint64_t address, uint64_t length) {
  const std::string bytes =
      readMemory(task, address, std::min<uint64_t>(length, sizeof(sockaddr_storage)), false);
  if (bytes.size() < sizeof(sa_family_t)) return "an unreadable address";
  sockaddr_storage storage{};
  std::memcpy(&storage, bytes.data(), bytes.size());
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET && bytes.size() >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (storage.ss_family == AF_INET6 && bytes.size() >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  if (storage.ss_family == AF_UNIX) {
    std::string path = bytes.substr(offsetof(sockaddr_un, sun_path));
    if (!path.empty() && path[0] == '\0') return "unix @" + path.substr(1);
    return "unix " + path.substr(0, path.find('\0'));
  }
  return "family " + std::to_string(storage.ss_family);
}

std::string socketKind(uint64_t domain, uint64_t type) {
  const char* family = domain == AF_INET    ? "inet"
                       : domain == AF_INET6 ? "inet6"
                       : domain == AF_UNIX  ? "unix"
                                            : nullptr;
  const uint64_t base = type & 0xf;  // without SOCK_NONBLOCK and SOCK_CLOEXEC
  const char* kind = base == SOCK_STREAM  ? "stream"
                     : base == SOCK_DGRAM ? "datagram"
                     : base == SOCK_RAW   ? "raw"
                                          : nullptr;
  return (family ? std::string(family) : "family " + std::to_string(domain)) + " " +
         (kind ? std::string(kind) : "type " + std::to_string(base));
}

void noteSignal(pid_t caller, int64_t target, uint64_t signal) {
  const pid_t own = processOf(caller);
  if (target == own) return;
  std::string whom = target == 0    ? "the process group"
                     : target == -1 ? "every process"
                     : target < -1  ? "process group " + std::to_string(-target)
                                    : "process " + std::to_string(target);
  TouchRecord::note("signal", whom + " signal " + std::to_string(signal));
}

// The C library's fork holds every allocator lock while it makes the child, so a start is counted
// without allocating: true when `call` was one.
bool countStart(const seccomp_notif& call) {
  const int nr = call.data.nr;
  uint64_t flags = call.data.args[0];
  if (nr == SCMP_SYS(clone3)) {
    flags = 0;
    iovec local{&flags, sizeof flags};
    iovec remote{reinterpret_cast<void*>(call.data.args[0]), sizeof flags};
    if (::process_vm_readv(static_cast<pid_t>(call.pid), &local, 1, &remote, 1, 0) != sizeof flags) flags = 0;
  } else if (nr == SCMP_SYS(fork) || nr == SCMP_SYS(vfork)) {
    flags = 0;
  } else if (nr != SCMP_SYS(clone)) {
    return false;
  }
  TouchRecord::noteStart((flags & CLONE_THREAD) != 0);
  return true;
}

void record(const seccomp_notif& call) {
  if (countStart(call)) return;
  const pid_t task = static_cast<pid_t>(call.pid);
  const auto* a = call.data.args;
  const int nr = call.data.nr;
  if (nr == SCMP_SYS(openat)) {
    TouchRecord::note(accessKind(a[2]), absolutePath(task, static_cast<int>(a[0]), a[1]));
  } else if (nr == SCMP_SYS(open)) {
    TouchRecord::note(accessKind(a[1]), absolutePath(task, AT_FDCWD, a[0]));
  } else if (nr == SCMP_SYS(creat)) {
    TouchRecord::note("file-write", absolutePath(task, AT_FDCWD, a[0]));
  } else if (nr == SCMP_SYS(openat2)) {
    uint64_t flags = 0;
    const std::string how = readMemory(task, a[2], sizeof flags, false);
    if (how.size() == sizeof flags) std::memcpy(&flags, how.data(), sizeof flags);
    TouchRecord::note(accessKind(flags), absolutePath(task, static_cast<int>(a[0]), a[1]));
  } else if (nr == SCMP_SYS(socket)) {
    TouchRecord::note("socket", socketKind(a[0], a[1]));
  } else if (nr == SCMP_SYS(connect)) {
    TouchRecord::note("connect", socketAddress(task, a[1], a[2]));
  } else if (nr == SCMP_SYS(execve)) {
    TouchRecord::note("program", absolutePath(task, AT_FDCWD, a[0]));
  } else if (nr == SCMP_SYS(execveat)) {
    TouchRecord::note("program", absolutePath(task, static_cast<int>(a[0]), a[1]));
  } else if (nr == SCMP_SYS(kill)) {
    noteSignal(task, static_cast<int32_t>(a[0]), a[1]);
  } else if (nr == SCMP_SYS(tgkill)) {
    noteSignal(task, static_cast<int32_t>(a[0]), a[2]);
  } else if (nr == SCMP_SYS(tkill)) {
    const pid_t target = static_cast<pid_t>(a[0]);
    if (processOf(target) != processOf(task)) noteSignal(task, target, a[1]);
  } else if (nr == SCMP_SYS(ptrace)) {
    TouchRecord::note("trace", "request " + std::to_string(a[0]) + " process " +
                                   std::to_string(static_cast<int32_t>(a[1])));
  }
}

void setStatus(const std::string& text) {
  const MutexLock lock(statusMutex);
  statusText = text;
}

// Answers every notification with "go on"; it runs without the filter, so none of its own calls
// come back to it.
void watch(int listener) {
  seccomp_notif* call = nullptr;
  seccomp_notif_resp* answer = nullptr;
  if (seccomp_notify_alloc(&call, &answer) != 0) {
    setStatus("the watch could not start: no memory");
    ::close(listener);
    return;
  }
  for (;;) {
    std::memset(call, 0, sizeof *call);
    const int received = seccomp_notify_receive(listener, call);
    if (received == -EINTR || received == -ENOENT) continue;
    if (received != 0) break;
    if (static_cast<pid_t>(call->pid) != quietThread.load(std::memory_order_acquire)) record(*call);
    std::memset(answer, 0, sizeof *answer);
    answer->id = call->id;
    answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // A task that died or was interrupted meanwhile answers ENOENT; nothing waits for it then.
    (void)seccomp_notify_respond(listener, answer);
  }
  seccomp_notify_free(call, answer);
  // No one answers any more: with the listener closed, the watched calls fail with ENOSYS rather
  // than wait for ever.
  setStatus("the watch stopped: its notifications could not be read");
  ::close(listener);
}

struct ContextDeleter {
  void operator()(void* context) const { seccomp_release(context); }
};

// Loads the filter on the calling thread; the listener's descriptor, or a negative errno.
int loadFilter() {
  // Level 6 has the kernel of letting a notified call go on (SECCOMP_USER_NOTIF_FLAG_CONTINUE);
  // without it each watched call would wait for an answer that cannot say "go on".
  if (seccomp_api_get() < 6) return -ENOSYS;
  std::unique_ptr<void, ContextDeleter> context(seccomp_init(SCMP_ACT_ALLOW));
  if (!context) return -ENOMEM;
  for (const char* name : kWatched) {
    const int nr = seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR) continue;
    const int result = seccomp_rule_add(context.get(), SCMP_ACT_NOTIFY, nr, 0);
    if (result != 0) return result;
  }
  const int result = seccomp_load(context.get());
  if (result != 0) return result;
  return seccomp_notify_fd(context.get());
}

}  // namespace

std::string SystemCallWatch::start() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return std::string();
  // The watcher is started first, so that it does not inherit the filter it answers.
  std::promise<int> listener;
  std::thread watcher([known = listener.get_future()]() mutable {
    const int fd = known.get();
    if (fd >= 0) watch(fd);
  });
  const int loaded = loadFilter();
  listener.set_value(loaded);
  if (loaded < 0) {
    watcher.join();
    const std::string why =
        std::string("the system-call filter could not be installed: ") + std::strerror(-loaded);
    setStatus(why);
    return why;
  }
  // The watcher lives for the process; the listener stays open for it.
  watcher.detach();
  watching.store(true, std::memory_order_release);
  setStatus("on");
  return std::string();
}

bool SystemCallWatch::running() { return watching.load(std::memory_order_acquire); }

std::string SystemCallWatch::status() {
  const MutexLock lock(statusMutex);
  return statusText;
}

SystemCallWatch::Quiet::Quiet() : previous_(quietThread.exchange(static_cast<pid_t>(::gettid()))) {}

SystemCallWatch::Quiet::~Quiet() { quietThread.store(previous_); }

}  // namespace Remote
