// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The one place where the transport names a platform's own types: the handle of an open named
// semaphore, and the attempt to take one without blocking that every spinning wait makes. Each
// platform's *_posix.cpp / *_win32.cpp file implements what the transport's headers declare, and
// CMake builds the set of the target's platform.
#pragma once

#if defined(_WIN32)
namespace Remote {
// A Windows HANDLE (winnt.h defines HANDLE as void*, which this header need not include).
using SemaphoreHandle = void*;
// A try-take is a system call (under wine a round trip to its server, tens of microseconds): a
// spin reads the clock after each one, or it would overrun its bound many times over.
inline constexpr unsigned kTakesPerClockReading = 1;
}  // namespace Remote
#else
#include <semaphore.h>
namespace Remote {
using SemaphoreHandle = sem_t*;
// A try-take is an atomic operation in the process, as cheap as a reading of the clock.
inline constexpr unsigned kTakesPerClockReading = 8;
}  // namespace Remote
#endif

namespace Remote {

enum class TakeAttempt {
  kTaken,   // the count was lowered by one
  kNotNow,  // the count is 0
  kFailed,  // the system refused; a blocking wait reports why
};

// Lowers the semaphore's count by one if that is possible at once; never blocks.
TakeAttempt tryTake(SemaphoreHandle semaphore);

}  // namespace Remote
