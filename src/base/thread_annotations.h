// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Clang's thread-safety annotations, empty on compilers without them. Members guarded by a mutex
// say so (GUARDED_BY), functions that expect it held say so (REQUIRES), and the clang preset builds
// with -Wthread-safety -Werror: a guarded member touched without its mutex fails to build. The
// mutex is a Remote::Mutex (base/mutex.h), since libstdc++'s std::mutex carries no annotations.
#pragma once

#if defined(__clang__)
#define VORN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VORN_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (Remote::Mutex), and one that holds a lock for its lifetime.
#ifndef CAPABILITY
#define CAPABILITY(x) VORN_THREAD_ANNOTATION(capability(x))
#endif
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY VORN_THREAD_ANNOTATION(scoped_lockable)
#endif

// The data a member (or what a pointer member points at) may be touched only with the lock held.
#ifndef GUARDED_BY
#define GUARDED_BY(x) VORN_THREAD_ANNOTATION(guarded_by(x))
#endif
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) VORN_THREAD_ANNOTATION(pt_guarded_by(x))
#endif

// A function that the caller must call with the locks held, or without them.
#ifndef REQUIRES
#define REQUIRES(...) VORN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif
#ifndef EXCLUDES
#define EXCLUDES(...) VORN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif

// A function that takes or lets go of the locks (of the object itself when none is named).
#ifndef ACQUIRE
#define ACQUIRE(...) VORN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif
#ifndef RELEASE
#define RELEASE(...) VORN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif
#ifndef TRY_ACQUIRE
#define TRY_ACQUIRE(...) VORN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#endif

// A function that tells the analysis the lock is held, where it cannot see so itself.
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) VORN_THREAD_ANNOTATION(assert_capability(x))
#endif
// A function that returns a reference to the lock it names.
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) VORN_THREAD_ANNOTATION(lock_returned(x))
#endif

// Leaves a function out of the analysis; each use says why.
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS VORN_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif
