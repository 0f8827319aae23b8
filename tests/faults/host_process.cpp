// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "host_process.h"

namespace vorn::test {

std::optional<std::string> HostProcess::readLine(std::chrono::milliseconds timeout) {
  // Fixed once, so that output arriving in pieces without a newline cannot prolong the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered lines come first, whatever time is left: one read of "a\nb\n" serves two calls, the
    // second without reading.
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!started() || left.count() <= 0) return std::nullopt;
    if (!readSome(buffered_, left)) return std::nullopt;
  }
}

}  // namespace vorn::test
