// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Creating the host's objects under a file-size limit they exceed: the creation raises with EFBIG,
// and the SIGXFSZ that the kernel sends along never reaches the process's disposition, while one
// that the application itself left pending stays its own. Each case runs in a process of its own,
// since the limit cannot be raised again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "transport/named_semaphore.h"
#include "transport/remote_exception.h"
#include "transport/shared_segment.h"
#include "transport/shm_test_objects.h"

namespace {

// Exit codes of the process a case runs in.
enum : int { kAsExpected = 0, kNoError = 10, kWrongError = 11, kSignalSeen = 12, kPendingLost = 13 };

std::atomic<int> signalsSeen{0};
void countSignal(int) { ++signalsSeen; }

enum class Object { kSegment, kSemaphore };

// Creates the object under `limit` bytes; the exit code says how it went.
[[noreturn]] void createUnderLimit(Object object, rlim_t limit, bool applicationSignalPending) {
  struct sigaction action {};
  action.sa_handler = countSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
  sigset_t onlyFileSize;
  sigemptyset(&onlyFileSize);
  sigaddset(&onlyFileSize, SIGXFSZ);
  if (applicationSignalPending) {
    ::pthread_sigmask(SIG_BLOCK, &onlyFileSize, nullptr);
    ::raise(SIGXFSZ);
  }
  const rlimit fileSize{limit, limit};
  ::setrlimit(RLIMIT_FSIZE, &fileSize);

  const std::string base = "vorn-test-" + std::to_string(::getpid()) + "-limits";
  int outcome = kNoError;
  try {
    if (object == Object::kSegment) {
      Remote::SharedSegment segment(base, "main");
      segment.create(1024 * 1024);
    } else {
      Remote::NamedSemaphore semaphore(base, "main", Remote::kFromRemoteRole);
      semaphore.create();
    }
  } catch (const Remote::RemoteException& error) {
    outcome =
        error.errorNumber() == EFBIG && vorn::test::leftoverObjects(base).empty() ? kAsExpected : kWrongError;
  }
  if (outcome == kAsExpected && applicationSignalPending) {
    sigset_t pending;
    ::sigpending(&pending);
    if (sigismember(&pending, SIGXFSZ) != 1) outcome = kPendingLost;
  } else if (outcome == kAsExpected && signalsSeen.load() != 0) {
    outcome = kSignalSeen;
  }
  ::_exit(outcome);
}

class CreationLimitsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CreationLimitsDeathTest, AnObjectOverTheFileSizeLimitRaisesEfbigAndNoSignalReachesTheProcess) {
  EXPECT_EXIT(createUnderLimit(Object::kSegment, 64 * 1024, false), ::testing::ExitedWithCode(kAsExpected),
              "");
  // The semaphore's file takes a few bytes: only a limit of none refuses it.
  EXPECT_EXIT(createUnderLimit(Object::kSemaphore, 0, false), ::testing::ExitedWithCode(kAsExpected), "");
}

TEST_F(CreationLimitsDeathTest, ASignalTheApplicationLeftPendingStaysPending) {
  EXPECT_EXIT(createUnderLimit(Object::kSegment, 64 * 1024, true), ::testing::ExitedWithCode(kAsExpected),
              "");
}

}  // namespace
