// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The thread that serves the asynchronous channel toward the remote. Its entry runs the runnable and
// drops any exception that leaves it, silently: the thread then ends and the rest of the program goes on.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "process/runnable.h"

namespace Remote {

class BackgroundThread {
 public:
  // The stack a thread of this program may use at most.
  static constexpr size_t kStackSize = 1048576;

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
  static void* entry(void* runnable);

  uint32_t identifier_ = 0;
  Runnable* runnable_ = nullptr;
  pthread_t handle_{};
  bool started_ = false;
};

}  // namespace Remote
