// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-check as a child process: its standard output (and error, after it) collected,
// its exit code waited for. The child dies with the test process. One implementation per platform
// (checker_process_posix.cpp, checker_process_win32.cpp).
#pragma once

#include <string>
#include <vector>

namespace vorn::test {

struct CheckerResult {
  // 128 + N when a signal N ended it; on Windows the full exit code (an exception's 0xC0000005 is
  // negative here).
  int exitCode = -1;
  std::string out;
  std::string err;
  // The outcome word of `check` in the per-check lines ("PASS", "FAIL", "SKIP"), empty when absent.
  std::string outcome(const std::string& check) const;
};

// Runs vorn-check with `args` to its end.
CheckerResult runChecker(const std::vector<std::string>& args);

}  // namespace vorn::test
