// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <ctime>

#include "transport/file_size_limit_scope.h"
#include "transport/named_semaphore.h"
#include "transport/object_names.h"
#include "transport/posix_call.h"
#include "transport/remote_exception.h"

namespace Remote {
namespace {

// Where Linux keeps a named semaphore: a file "sem.<name>" in the shared-memory file system.
std::string semaphoreFilePath(const std::string& name) { return "/dev/shm/sem." + name; }

// The device and inode of the file mapped at `address`, from /proc/self/maps. False when they
// cannot be read (no /proc, no such mapping).
bool scannedFileIdentity(const void* address, dev_t& device, ino_t& inode) {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  const auto target = reinterpret_cast<uintptr_t>(address);
  bool found = false;
  char line[4096];
  while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
    uintptr_t start = 0, end = 0;
    unsigned major = 0, minor = 0;
    unsigned long long node = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %x:%x %llu", &start, &end, &major, &minor,
                    &node) == 5 &&
        start <= target && target < end) {
      device = makedev(major, minor);
      inode = static_cast<ino_t>(node);
      found = true;
    }
  }
  std::fclose(maps);
  return found;
}

// The device and inode of the file mapped at `address` by a mapping of `length` bytes that starts
// there, as the C library maps a semaphore. The mapping's own entry in /proc/self/map_files names
// the file in one lookup; reading /proc/self/maps instead costs a scan of every mapping of the
// process, a few hundred microseconds per semaphore at start-up. Where the entry is not offered
// (kernels before 4.3 without privilege), the scan it is. False when neither tells.
bool mappedFileIdentity(const void* address, std::size_t length, dev_t& device, ino_t& inode) {
  const auto start = reinterpret_cast<uintptr_t>(address);
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t end = start + (length + page - 1) / page * page;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/map_files/%" PRIxPTR "-%" PRIxPTR, start, end);
  struct stat status {};
  if (::stat(path, &status) == 0) {
    device = status.st_dev;
    inode = status.st_ino;
    return true;
  }
  return scannedFileIdentity(address, device, inode);
}

}  // namespace

// True when the semaphore just opened at `semaphore` belongs to another user than this program's
// (or root). sem_open hands out no descriptor to fstat, so the file is looked up by its path, and
// the inode found there is compared with the one actually mapped: a file swapped in between the
// open and the lookup is refused as well. When the platform gives neither (no /proc, semaphores
// kept elsewhere), the owner cannot be read and the semaphore is accepted; the segment of the same
// channel has been checked on its descriptor already.
bool ownedByAnotherUser(SemaphoreHandle semaphore, const std::string& name) {
  struct stat status {};
  if (::stat(semaphoreFilePath(name).c_str(), &status) != 0) return false;
  dev_t device = 0;
  ino_t inode = 0;
  if (mappedFileIdentity(semaphore, sizeof(sem_t), device, inode) &&
      (device != status.st_dev || inode != status.st_ino)) {
    return true;
  }
  return status.st_uid != ::geteuid() && status.st_uid != 0;
}

namespace {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer sees the ordering that sem_post gives only through the waits it knows, and
// sem_clockwait is not among them; under it the slices run on the realtime clock.
constexpr clockid_t kSliceClock = CLOCK_REALTIME;
#else
// The monotonic clock: setting the system clock neither stretches nor shortens a slice.
constexpr clockid_t kSliceClock = CLOCK_MONOTONIC;
#endif

timespec sliceDeadline(std::chrono::milliseconds slice) {
  timespec now{};
  ::clock_gettime(kSliceClock, &now);
  const auto total = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) +
                     std::chrono::nanoseconds(slice);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((total - seconds).count())};
}

// Waits until the semaphore is taken (0) or the absolute `deadline` of kSliceClock passed (-1 with
// errno ETIMEDOUT); -1 with another errno on failure.
int waitUntil(sem_t* semaphore, const timespec& deadline) {
#if defined(__SANITIZE_THREAD__)
  return ::sem_timedwait(semaphore, &deadline);
#else
  return ::sem_clockwait(semaphore, kSliceClock, &deadline);
#endif
}

// What a semaphore whose file was shrunk becomes in place of its lost page: one that never
// blocks, so that a wait made on it returns and the owner sees the loss, instead of sleeping on
// a page nobody else shares. Half the maximum, so that a signal cannot overflow it either.
void neverBlocking(void* address) { ::sem_init(static_cast<sem_t*>(address), 1, SEM_VALUE_MAX / 2); }

}  // namespace

NamedSemaphore::NamedSemaphore(const std::string& baseName, const std::string& channelName,
                               const std::string& role)
    : name_(semaphoreName(baseName, channelName, role)), platformName_(platformName(name_)) {}

TakeAttempt tryTake(SemaphoreHandle semaphore) {
  if (::sem_trywait(semaphore) == 0) return TakeAttempt::kTaken;
  return errno == EAGAIN ? TakeAttempt::kNotNow : TakeAttempt::kFailed;
}

NamedSemaphore::~NamedSemaphore() {
  guard_.disarm();
  if (semaphore_ != nullptr) ::sem_close(semaphore_);
  removeName();
}

void NamedSemaphore::removeName() {
  if (!named_) return;
  named_ = false;
  ::sem_unlink(platformName_.c_str());
}

void NamedSemaphore::throwLost() const {
  throw RemoteException(
      RemoteException::kObjectShrunk,
      "the file of semaphore \"" + name_ + "\" was shrunk by another process while mapped here", 0, name_);
}

void NamedSemaphore::open() {
  sem_t* semaphore = checkedCall(
      RemoteException::kOpeningSemaphore, name_, [&] { return ::sem_open(platformName_.c_str(), 0); },
      [](sem_t* result) { return result == SEM_FAILED; });
  if (ownedByAnotherUser(semaphore, name_)) {
    ::sem_close(semaphore);
    throw RemoteException::fromErrno(RemoteException::kOpeningSemaphore, EACCES, name_);
  }
  semaphore_ = semaphore;
  // The library maps the semaphore's file and hands out the start of that mapping.
  guard_.arm(semaphore_, sizeof(sem_t), neverBlocking);
}

void NamedSemaphore::create() {
  // The library writes the new semaphore's file, which a file-size limit may refuse.
  FileSizeLimitScope quiet;
  semaphore_ = checkedCall(
      RemoteException::kCreatingSemaphore, name_,
      [&] { return ::sem_open(platformName_.c_str(), O_CREAT | O_EXCL, S_IRUSR | S_IWUSR, 0U); },
      [](sem_t* result) { return result == SEM_FAILED; });
  named_ = true;
  guard_.arm(semaphore_, sizeof(sem_t), neverBlocking);
}

void NamedSemaphore::signal() {
  const int result =
      retryOnInterrupt([&] { return ::sem_post(semaphore_); }, [](int value) { return value == -1; });
  throwIfLost();  // before the result: a lost semaphore's own answer means nothing
  if (result == -1) throw RemoteException::fromErrno(RemoteException::kReleasingSemaphore, errno, name_);
}

bool NamedSemaphore::pending() const {
  int count = 0;
  return ::sem_getvalue(semaphore_, &count) == 0 && count > 0;
}

void NamedSemaphore::wait(WaitMonitor* monitor, const char* channel, const char* awaited) {
  // A peer on another CPU mostly answers within microseconds; a short spin spares this thread the
  // kernel's wake-up. It is bounded far below a slice, so the monitor is asked as before.
  if (spin_.spin(semaphore_)) {
    throwIfLost();
    if (monitor != nullptr) monitor->checkSignalled(channel, awaited);
    return;
  }
  if (monitor == nullptr) {
    const int result =
        retryOnInterrupt([&] { return ::sem_wait(semaphore_); }, [](int value) { return value == -1; });
    throwIfLost();
    if (result == -1) throw RemoteException::fromErrno(RemoteException::kWaitingOnSemaphore, errno, name_);
    spin_.blockedWaitEnded();
    return;
  }
  for (;;) {
    // The slice's deadline is absolute, so a wait interrupted by a signal resumes toward the same
    // end: however often signals arrive, the monitor is still asked once per slice.
    const timespec deadline = sliceDeadline(monitor->slice());
    const int result = retryOnInterrupt([&] { return waitUntil(semaphore_, deadline); },
                                        [](int value) { return value == -1; });
    throwIfLost();
    if (result == 0) {
      spin_.blockedWaitEnded();
      monitor->checkSignalled(channel, awaited);
      return;
    }
    if (errno != ETIMEDOUT)
      throw RemoteException::fromErrno(RemoteException::kWaitingOnSemaphore, errno, name_);
    monitor->check(channel, awaited);
  }
}

}  // namespace Remote
