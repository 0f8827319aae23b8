// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/handler_registry.h"

#include "base/mutex.h"

namespace Remote {

void HandlerRegistry::add(int32_t number, CallHandler& handler) {
  MutexLock lock(mutex_);
  entries_.push_back(Entry{number, &handler});
}

CallHandler* HandlerRegistry::find(int32_t number) const {
  MutexLock lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.number == number) return entry.handler;
  }
  return nullptr;
}

}  // namespace Remote
