// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/call_log.h"

#include <algorithm>

#include "base/mutex.h"

namespace vorn {

void CallLog::add(const std::string& check, const std::string& call, double seconds) {
  const Remote::MutexLock lock(mutex_);
  // One entry per (check, call): the slowest of them.
  for (TimedCall& kept : calls_) {
    if (kept.call == call && kept.check == check) {
      kept.seconds = std::max(kept.seconds, seconds);
      return;
    }
  }
  calls_.push_back(TimedCall{check, call, seconds});
}

std::vector<TimedCall> CallLog::slowest(size_t n) const {
  const Remote::MutexLock lock(mutex_);
  std::vector<TimedCall> sorted = calls_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TimedCall& a, const TimedCall& b) { return a.seconds > b.seconds; });
  if (sorted.size() > n) sorted.resize(n);
  return sorted;
}

size_t CallLog::size() const {
  const Remote::MutexLock lock(mutex_);
  return calls_.size();
}

}  // namespace vorn
