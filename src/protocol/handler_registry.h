// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Handler numbers mapped to call handlers, in registration order; the first entry with a number wins.
//
// Thread safety: add() and find() may run on different threads. A serve loop may already receive
// while the handlers are still being registered, so lookups and registrations are serialised; a
// lookup before a number's registration finds nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "base/mutex.h"
#include "protocol/call_handler.h"

namespace Remote {

class HandlerRegistry {
 public:
  // Appends the entry; the handler is not owned and must outlive the registry's use.
  void add(int32_t number, CallHandler& handler);
  // The handler of the first entry with this number, or null.
  CallHandler* find(int32_t number) const;

 private:
  struct Entry {
    int32_t number;
    CallHandler* handler;
  };
  mutable Mutex mutex_;
  std::vector<Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace Remote
