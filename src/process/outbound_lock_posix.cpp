// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <cerrno>

#include "process/outbound_lock.h"

namespace Remote {

OutboundLock::OutboundLock() {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) throw "mutex creation failed";
  const bool robust = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0;
  const int rc = robust ? pthread_mutex_init(&mutex_, &attributes) : -1;
  pthread_mutexattr_destroy(&attributes);
  if (rc != 0) throw "mutex creation failed";
}

OutboundLock::~OutboundLock() { pthread_mutex_destroy(&mutex_); }

void OutboundLock::lock() {
  const int rc = pthread_mutex_lock(&mutex_);
  if (rc == 0) return;
  if (rc == EOWNERDEAD) {
    // The holder died mid-exchange, so the channel's state is unknown. The lock is released without
    // being marked consistent: it stays unusable, and every later report fails the same way.
    pthread_mutex_unlock(&mutex_);
  }
  throw "mutex acquire failed";
}

void OutboundLock::unlock() { pthread_mutex_unlock(&mutex_); }

}  // namespace Remote
