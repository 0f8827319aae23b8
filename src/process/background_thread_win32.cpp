// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <process.h>

#include "process/background_thread.h"

namespace Remote {
namespace {

unsigned __stdcall entry(void* argument) {
  try {
    static_cast<Runnable*>(argument)->run();
  } catch (...) {
    // Whatever ended the loop ends only this thread; the main channel goes on being served.
  }
  return 1;
}

}  // namespace

void BackgroundThread::start(Runnable& runnable) {
  // The C runtime's thread start, so that the runtime's per-thread state is set up for the module
  // too; runs at once, default security, not inheritable.
  unsigned identifier = 0;
  const uintptr_t handle = ::_beginthreadex(nullptr, kWindowsStackRequest, &entry, &runnable, 0, &identifier);
  if (handle == 0) throw "start error";
  handle_ = reinterpret_cast<HANDLE>(handle);
  runnable_ = &runnable;
  started_ = true;
  identifier_ = identifier;
}

void BackgroundThread::join() {
  if (!started_) return;
  if (::WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0) throw "join error";
  started_ = false;
}

BackgroundThread::~BackgroundThread() {
  if (started_) ::WaitForSingleObject(handle_, INFINITE);
  // The handle itself stays until the process ends, as every object made at start-up.
}

}  // namespace Remote
