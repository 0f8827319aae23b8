// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The one place where the process subsystem names a platform's own types: a thread's handle and a
// mutex. Each platform's *_posix.cpp / *_win32.cpp file implements what the headers declare, and
// CMake builds the set of the target's platform.
#pragma once

#if defined(_WIN32)
namespace Remote {
// Windows HANDLEs (winnt.h defines HANDLE as void*, which this header need not include).
using NativeThread = void*;
using NativeMutex = void*;
}  // namespace Remote
#else
#include <pthread.h>
namespace Remote {
using NativeThread = pthread_t;
using NativeMutex = pthread_mutex_t;
}  // namespace Remote
#endif
