// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The SIGBUS guard over shared mappings: an access to a guarded mapping whose object another
// process shrank completes on zero pages and marks the guard lost; every other SIGBUS reaches the
// disposition that was there before, as if the guard did not exist. The cases that end a process
// run as death tests, each in a fresh process whose handler is installed by the test itself.

#include "transport/mapping_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Remote::MappingGuard;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// A shared object of `pages` pages, each page filled with its number + 1, mapped shared.
class SharedObject {
 public:
  explicit SharedObject(std::size_t pages) : length_(pages * kPage) {
    fd_ = ::memfd_create("vorn-guard-test", MFD_CLOEXEC);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(length_)) != 0) return;
    void* view = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) return;
    view_ = static_cast<volatile unsigned char*>(view);
    for (std::size_t i = 0; i < length_; ++i) view_[i] = static_cast<unsigned char>(i / kPage + 1);
  }
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;
  ~SharedObject() {
    if (view_ != nullptr) ::munmap(const_cast<unsigned char*>(view_), length_);
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return view_ != nullptr; }
  volatile unsigned char* view() const { return view_; }
  std::size_t length() const { return length_; }
  // What another process does: the object keeps only its first `pages` pages.
  bool shrinkTo(std::size_t pages) { return ::ftruncate(fd_, static_cast<off_t>(pages * kPage)) == 0; }
  // The object's own byte at `offset`, read past every mapping.
  int storedByte(std::size_t offset) const {
    unsigned char byte = 0;
    return ::pread(fd_, &byte, 1, static_cast<off_t>(offset)) == 1 ? byte : -1;
  }

 private:
  int fd_ = -1;
  std::size_t length_;
  volatile unsigned char* view_ = nullptr;
};

struct AccessCase {
  const char* what;
  std::size_t keptPages;  // of 3
  std::size_t page;       // the page accessed
  bool write;
};

constexpr AccessCase kAccessCases[] = {
    {"a read of the first page of an object shrunk to nothing", 0, 0, false},
    {"a read past an object shrunk to one page", 1, 2, false},
    {"a write past an object shrunk to one page", 1, 2, true},
    {"a write of the last page of an object shrunk by one page", 2, 2, true},
};

TEST(MappingGuardTest, AnAccessPastTheShrunkEndCompletesOnZeroPagesAndMarksTheGuardLost) {
  for (const AccessCase& c : kAccessCases) {
    SCOPED_TRACE(c.what);
    SharedObject object(3);
    ASSERT_TRUE(object.ok());
    MappingGuard guard;
    guard.arm(const_cast<unsigned char*>(object.view()), object.length());
    EXPECT_FALSE(guard.lost());
    ASSERT_TRUE(object.shrinkTo(c.keptPages));

    volatile unsigned char* at = object.view() + c.page * kPage + 5;
    if (c.write) {
      *at = 0xAB;
      EXPECT_EQ(*at, 0xAB);  // the private page took it
    } else {
      EXPECT_EQ(*at, 0);
    }
    EXPECT_TRUE(guard.lost());
    // The whole mapping was replaced, the pages still backed included: nothing this end writes
    // reaches the object any more, and nothing it reads comes from it.
    EXPECT_EQ(object.view()[0], 0);
    object.view()[0] = 0x11;
    if (c.keptPages > 0) {
      EXPECT_EQ(object.storedByte(0), 1);
    }
    guard.disarm();
    EXPECT_FALSE(guard.lost());
  }
}

TEST(MappingGuardTest, OnlyTheGuardOfTheFaultingMappingIsLost) {
  SharedObject shrunk(2);
  SharedObject intact(2);
  ASSERT_TRUE(shrunk.ok() && intact.ok());
  MappingGuard shrunkGuard;
  MappingGuard intactGuard;
  shrunkGuard.arm(const_cast<unsigned char*>(shrunk.view()), shrunk.length());
  intactGuard.arm(const_cast<unsigned char*>(intact.view()), intact.length());
  ASSERT_TRUE(shrunk.shrinkTo(0));
  EXPECT_EQ(shrunk.view()[kPage], 0);
  EXPECT_TRUE(shrunkGuard.lost());
  EXPECT_FALSE(intactGuard.lost());
  intact.view()[kPage] = 0x42;
  EXPECT_EQ(intact.storedByte(kPage), 0x42);  // still the object's own page
}

TEST(MappingGuardTest, ManyThreadsArmFaultAndDisarmAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        SharedObject object(2);
        MappingGuard guard;
        if (!object.ok()) {
          ++failures;
          return;
        }
        guard.arm(const_cast<unsigned char*>(object.view()), object.length());
        if (!object.shrinkTo(1) || object.view()[kPage + 1] != 0 || !guard.lost()) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// How a process ends when SIGBUS takes its default action: by the signal, or, under a sanitizer
// that reports deadly signals itself, by the sanitizer's exit.
bool endedByBusError(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGBUS;
  return kSanitized && WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 42;
}

constexpr int kPreviousHandlerExit = 42;

void exitFromPlainHandler(int) { ::_exit(kPreviousHandlerExit); }
void exitFromInfoHandler(int, siginfo_t* info, void*) {
  // The fault's own details reach the handler that was there before.
  ::_exit(info != nullptr && info->si_code == BUS_ADRERR ? kPreviousHandlerExit : 1);
}

// Touches a shrunk object that no guard covers, while another mapping is guarded.
void faultOutsideTheGuard() {
  SharedObject guarded(1);
  SharedObject unguarded(2);
  MappingGuard guard;
  guard.arm(const_cast<unsigned char*>(guarded.view()), guarded.length());
  if (!unguarded.shrinkTo(0)) ::_exit(2);
  (void)unguarded.view()[kPage];
  ::_exit(3);  // not reached: the access faulted
}

class MappingGuardDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MappingGuardDeathTest, AFaultOutsideEveryGuardReachesTheHandlerThatWasThereBefore) {
  EXPECT_EXIT(
      {
        struct sigaction previous {};
        previous.sa_handler = exitFromPlainHandler;
        sigemptyset(&previous.sa_mask);
        ::sigaction(SIGBUS, &previous, nullptr);
        faultOutsideTheGuard();
      },
      ::testing::ExitedWithCode(kPreviousHandlerExit), "");
  EXPECT_EXIT(
      {
        struct sigaction previous {};
        previous.sa_sigaction = exitFromInfoHandler;
        previous.sa_flags = SA_SIGINFO;
        sigemptyset(&previous.sa_mask);
        ::sigaction(SIGBUS, &previous, nullptr);
        faultOutsideTheGuard();
      },
      ::testing::ExitedWithCode(kPreviousHandlerExit), "");
}

TEST_F(MappingGuardDeathTest, AFaultOutsideEveryGuardStillEndsAProcessThatHadNoHandler) {
  EXPECT_EXIT(
      {
        struct sigaction none {};
        none.sa_handler = SIG_DFL;
        sigemptyset(&none.sa_mask);
        ::sigaction(SIGBUS, &none, nullptr);
        faultOutsideTheGuard();
      },
      endedByBusError, "");
}

TEST_F(MappingGuardDeathTest, ADisarmedGuardCatchesNothing) {
  EXPECT_EXIT(
      {
        struct sigaction none {};
        none.sa_handler = SIG_DFL;
        sigemptyset(&none.sa_mask);
        ::sigaction(SIGBUS, &none, nullptr);
        SharedObject object(2);
        MappingGuard guard;
        guard.arm(const_cast<unsigned char*>(object.view()), object.length());
        guard.disarm();
        if (!object.shrinkTo(0)) ::_exit(2);
        (void)object.view()[kPage];
        ::_exit(3);
      },
      endedByBusError, "");
}

TEST_F(MappingGuardDeathTest, ASentBusErrorIsNoFaultAndEndsTheProcess) {
  EXPECT_EXIT(
      {
        struct sigaction none {};
        none.sa_handler = SIG_DFL;
        sigemptyset(&none.sa_mask);
        ::sigaction(SIGBUS, &none, nullptr);
        SharedObject object(1);
        MappingGuard guard;
        guard.arm(const_cast<unsigned char*>(object.view()), object.length());
        ::raise(SIGBUS);
        ::_exit(3);
      },
      endedByBusError, "");
}

}  // namespace
