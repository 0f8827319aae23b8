// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <cstdint>

#include "process/background_thread.h"

namespace Remote {
namespace {

void* entry(void* argument) {
  try {
    static_cast<Runnable*>(argument)->run();
  } catch (...) {
    // Whatever ended the loop ends only this thread; the main channel goes on being served.
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(1));
}

}  // namespace

void BackgroundThread::start(Runnable& runnable) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) throw "start error";
  // A fixed stack limit on this platform, so the thread gets the whole megabyte, not a small initial commit.
  const bool configured = pthread_attr_setstacksize(&attributes, kStackSize) == 0;
  const int rc = configured ? pthread_create(&handle_, &attributes, &entry, &runnable) : -1;
  pthread_attr_destroy(&attributes);
  if (rc != 0) throw "start error";
  runnable_ = &runnable;
  started_ = true;
  // The kernel's thread id is not known to this thread; the handle is what the join uses.
  identifier_ = static_cast<uint32_t>(handle_);
}

void BackgroundThread::join() {
  if (!started_) return;
  void* exitCode = nullptr;
  if (pthread_join(handle_, &exitCode) != 0) throw "join error";
  started_ = false;
}

BackgroundThread::~BackgroundThread() {
  if (started_) pthread_join(handle_, nullptr);
}

}  // namespace Remote
