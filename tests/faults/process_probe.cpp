// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "process_probe.h"

#include <thread>

namespace vorn::test {

// The condition is tested before the deadline, so it runs at least once even with a bound of zero.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace vorn::test
