// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check/refused_calls.h"

#include <cstring>

#include "base/mutex.h"
#include "check/check_mode.h"

namespace Remote {
namespace {

// The service entries are a handful; a fixed table needs no allocation on the module's thread.
constexpr int kEntries = 32;

struct Record {
  Mutex mutex;
  const char* entries[kEntries] GUARDED_BY(mutex) = {};
  uint64_t counts[kEntries] GUARDED_BY(mutex) = {};
};

Record& record() {
  // Never destroyed: a module's thread may still be refused while the process ends.
  static Record* const kept = new Record;
  return *kept;
}

}  // namespace

void RefusedCalls::note(const char* entry) noexcept {
  if (!CheckMode::enabled() || entry == nullptr) return;
  Record& r = record();
  const MutexLock lock(r.mutex);
  for (int i = 0; i < kEntries; ++i) {
    if (r.entries[i] == nullptr) r.entries[i] = entry;
    if (std::strcmp(r.entries[i], entry) == 0) {
      ++r.counts[i];
      return;
    }
  }
}

std::vector<std::pair<std::string, uint64_t>> RefusedCalls::counts() {
  Record& r = record();
  const MutexLock lock(r.mutex);
  std::vector<std::pair<std::string, uint64_t>> counts;
  for (int i = 0; i < kEntries && r.entries[i] != nullptr; ++i)
    counts.emplace_back(r.entries[i], r.counts[i]);
  return counts;
}

}  // namespace Remote
