// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CallLog: the time of every module call vorn-check makes, with the check it belonged to,
// for the list of the slowest calls. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/mutex.h"

namespace vorn {

struct TimedCall {
  std::string check;
  std::string call;
  double seconds = 0;
};

class CallLog {
 public:
  void add(const std::string& check, const std::string& call, double seconds);
  // The `n` slowest calls, slowest first.
  std::vector<TimedCall> slowest(size_t n) const;
  size_t size() const;

 private:
  mutable Remote::Mutex mutex_;
  // Only the slowest few of each call name per check are kept: a level-10 run makes millions.
  std::vector<TimedCall> calls_ GUARDED_BY(mutex_);
};

}  // namespace vorn
