// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The thread that serves the asynchronous channel toward the remote. Its entry runs the runnable and
// drops any exception that leaves it, silently: the thread then ends, with exit code 1, and the rest
// of the program goes on.
//
// background_thread_posix.cpp starts it with pthread_create and a fixed stack of kStackSize;
// background_thread_win32.cpp with _beginthreadex and the requested size kWindowsStackRequest,
// which there is only the initial commitment: the stack grows to the program's reservation, the
// same kStackSize (VornRemote.exe is linked with it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "process/native_handles.h"
#include "process/runnable.h"

namespace Remote {

class BackgroundThread {
 public:
  // The stack a thread of this program may use at most.
  static constexpr std::size_t kStackSize = 1048576;
  // What the Windows thread start is asked for: not 10240.
  static constexpr unsigned kWindowsStackRequest = 10000;

  BackgroundThread() = default;
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;
  // Joins a thread still running; a failing join there cannot be reported and is ignored.
  ~BackgroundThread();

  // Starts the thread in runnable.run(), at once. Raises the plain text exception "start error".
  void start(Runnable& runnable);
  // Waits without a time limit for the thread to end. Raises the plain text exception "join error".
  void join();
  bool started() const { return started_; }
  uint32_t identifier() const { return identifier_; }

 private:
  uint32_t identifier_ = 0;
  Runnable* runnable_ = nullptr;
  NativeThread handle_{};
  bool started_ = false;
};

}  // namespace Remote
