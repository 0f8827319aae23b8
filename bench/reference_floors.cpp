// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "reference_floors.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::bench {
namespace {

using Clock = SampleSet::Clock;

// Hint for busy-wait loops. On processors other than x86 and 64-bit ARM the body is empty, so the
// loops still work and merely spin without the hint.
inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Runs `peer` in a forked process and `self` here, then reaps the peer.
void withPeer(const std::function<void()>& peer, const std::function<void()>& self) {
  // The child gets a copy of everything the lambdas capture by reference, so only shared mappings,
  // semaphores and sockets created before this call connect the two sides. `peer` must end by
  // itself, because the parent waits for it without a time limit.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  // The child leaves through _exit, so it never returns into the caller's code and runs neither
  // exit handlers nor the destructors of the caller's objects, which belong to the parent.
  if (pid == 0) {
    peer();
    ::_exit(0);
  }
  self();
  int status = 0;
  // A signal can interrupt the wait, and only then is it repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A page shared with the forked peer.
template <typename T>
T* sharedObject() {
  // MAP_SHARED keeps both processes on the same memory after the fork; a private mapping would
  // split at the first write. The object therefore has to exist before withPeer() runs, and T must
  // fit into 4096 bytes.
  void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
  return new (page) T();
}

template <typename T>
void releaseShared(T* object) {
  // Called by the parent after the peer was reaped. The peer skips destructors by leaving through
  // _exit, so the object is destroyed once.
  object->~T();
  ::munmap(object, 4096);
}

// Two named semaphores, unlinked as soon as both processes hold them.
struct SemaphorePair {
  sem_t* ping = SEM_FAILED;
  sem_t* pong = SEM_FAILED;

  // Both semaphores start at 0, so a wait blocks until the other side posts. O_EXCL refuses a name
  // that exists already, and the process id keeps concurrent runs apart. The names go before the
  // fork: the child inherits the open semaphores and needs no name.
  SemaphorePair() {
    const std::string base = "/vorn-bench-ref-" + std::to_string(::getpid());
    ping = ::sem_open((base + "-ping").c_str(), O_CREAT | O_EXCL, 0600, 0);
    pong = ::sem_open((base + "-pong").c_str(), O_CREAT | O_EXCL, 0600, 0);
    ::sem_unlink((base + "-ping").c_str());
    ::sem_unlink((base + "-pong").c_str());
    if (ping == SEM_FAILED || pong == SEM_FAILED) throw std::runtime_error("sem_open failed");
  }
  ~SemaphorePair() {
    ::sem_close(ping);
    ::sem_close(pong);
  }
};

void blockingWait(sem_t* semaphore) {
  // sem_wait returns early when a signal arrives; without the retry that would count as a ping
  // that was never sent.
  while (::sem_wait(semaphore) != 0 && errno == EINTR) {
  }
}

// Tries to take the semaphore without sleeping for kReferenceSpin, then falls back to
// blockingWait(). A post that arrives between the last try and the fallback is not lost, since the
// semaphore keeps its count.
void spinThenBlockWait(sem_t* semaphore) {
  const Clock::time_point end = Clock::now() + kReferenceSpin;
  for (unsigned round = 1;; ++round) {
    if (::sem_trywait(semaphore) == 0) return;
    cpuPause();
    // The clock is read only every 64th round, which keeps its cost out of most tries; the spin
    // can overrun its end by up to 63 rounds.
    if (round % 64 == 0 && Clock::now() >= end) break;
  }
  blockingWait(semaphore);
}

// Runs count + 1 exchanges and keeps count samples. Both loops must have the same bounds, or one
// process would wait for a post that never comes. `wait` is used on both sides, so the peer spins
// or blocks just as the measuring side does.
SampleSet semaphorePingPong(size_t count, void (*wait)(sem_t*)) {
  SemaphorePair pair;
  SampleSet samples;
  samples.reserve(count);
  withPeer(
      [&] {
        for (size_t i = 0; i <= count; ++i) {
          wait(pair.ping);
          ::sem_post(pair.pong);
        }
      },
      [&] {
        for (size_t i = 0; i <= count; ++i) {
          const Clock::time_point start = Clock::now();
          ::sem_post(pair.ping);
          wait(pair.pong);
          if (i > 0) samples.add(Clock::now() - start);  // the first one wakes a cold peer
        }
      });
  return samples;
}

}  // namespace

SampleSet spinRoundTrips(size_t count) {
  // One word on a line of its own: odd values are pings, even values the peer's answers.
  struct alignas(64) Line {
    std::atomic<uint64_t> word{0};
  };
  Line* line = sharedObject<Line>();
  // The stop word is 2^64 - 2, an even value, so it cannot be taken for a ping, and counting up
  // from 1 does not reach it in practice.
  constexpr uint64_t kStop = ~uint64_t{0} - 1;
  SampleSet samples;
  samples.reserve(count);
  withPeer(
      [&] {
        uint64_t seen = 0;
        for (;;) {
          const uint64_t value = line->word.load(std::memory_order_acquire);
          if (value == kStop) return;
          // Only odd values are answered. For i = 0 the ping is 1 and the answer 2, for i = 1 they
          // are 3 and 4; the peer's own answer is even, so it just pauses until the next ping.
          if (value != seen && value % 2 == 1) {
            seen = value + 1;
            line->word.store(seen, std::memory_order_release);
          } else {
            cpuPause();
          }
        }
      },
      [&] {
        for (uint64_t i = 0; i <= count; ++i) {
          const uint64_t ping = 2 * i + 1;
          const Clock::time_point start = Clock::now();
          line->word.store(ping, std::memory_order_release);
          while (line->word.load(std::memory_order_acquire) != ping + 1) cpuPause();
          if (i > 0) samples.add(Clock::now() - start);
        }
        // Lets the peer leave its loop; otherwise withPeer() would wait for it forever.
        line->word.store(kStop, std::memory_order_release);
      });
  releaseShared(line);
  return samples;
}

SampleSet spinThenBlockRoundTrips(size_t count) { return semaphorePingPong(count, spinThenBlockWait); }

SampleSet semaphoreRoundTrips(size_t count) { return semaphorePingPong(count, blockingWait); }

// One byte travels each way per round trip. A failed exchange ends the loop early, so the result
// can hold fewer than `count` samples.
SampleSet unixSocketRoundTrips(size_t count) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) throw std::runtime_error("socketpair failed");
  SampleSet samples;
  samples.reserve(count);
  const auto exchange = [](int from, int to, char* byte) {
    return ::write(to, byte, 1) == 1 && ::read(from, byte, 1) == 1;
  };
  // Each process closes the end it does not use. If the peer kept its copy of ends[0], the
  // parent's close would not end the stream and the peer's read would block for good.
  withPeer(
      [&] {
        ::close(ends[0]);
        char byte = 0;
        while (::read(ends[1], &byte, 1) == 1 && ::write(ends[1], &byte, 1) == 1) {
        }
      },
      [&] {
        ::close(ends[1]);
        char byte = 'p';
        for (size_t i = 0; i <= count; ++i) {
          const Clock::time_point start = Clock::now();
          if (!exchange(ends[0], ends[0], &byte)) break;
          if (i > 0) samples.add(Clock::now() - start);
        }
        ::close(ends[0]);  // the peer's read sees the end
      });
  return samples;
}

// `bytes` must not be 0, because the index below is taken modulo `bytes`. Of the count + 1 copies
// the first is left out of the samples.
SampleSet memcpyCopies(size_t bytes, size_t count) {
  std::vector<unsigned char> source(bytes, 0x5a);
  std::vector<unsigned char> destination(bytes, 0);
  SampleSet samples;
  for (size_t i = 0; i <= count; ++i) {
    source[i % bytes] = static_cast<unsigned char>(i);  // keeps the copies from being folded away
    const Clock::time_point start = Clock::now();
    std::memcpy(destination.data(), source.data(), bytes);
    const Clock::time_point end = Clock::now();
    // Runs after the end time is taken, so it adds nothing to the sample, and it makes the copy's
    // result count.
    if (destination[i % bytes] != source[i % bytes]) throw std::runtime_error("memcpy lost a byte");
    if (i > 0) samples.add(end - start);
  }
  return samples;
}

// Each sample covers fork, exec, the program's run and its reaping. No round is dropped as a
// warm-up here.
SampleSet trueStarts(size_t count) {
  SampleSet samples;
  for (size_t i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      char program[] = "/bin/true";
      char* argv[] = {program, nullptr};
      ::execv(program, argv);
      ::_exit(127);
    }
    int status = 0;
    // A failed fork is caught before waitpid, which would take -1 to mean any child.
    if (pid < 0 || ::waitpid(pid, &status, 0) < 0) throw std::runtime_error("starting /bin/true failed");
    samples.add(Clock::now() - start);
  }
  return samples;
}

}  // namespace vorn::bench
