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
}  // namespace Remote
#else
#include <semaphore.h>
namespace Remote {
using SemaphoreHandle = sem_t*;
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
