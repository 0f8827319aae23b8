// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-check as a child process (through vorn-run's tests' ToolProcess): its standard
// output and error collected, its exit code waited for. The child dies with the test process.
#pragma once

#include <string>
#include <vector>

namespace vorn::test {

struct CheckerResult {
  // 128 + N when a signal N ended it; on Windows the full exit code (an exception's 0xC0000005 is
  // negative here); -1 when it ran past its deadline and was killed.
  int exitCode = -1;
  std::string out;
  std::string err;
  // The outcome word of `check` in the per-check lines ("PASS", "FAIL", "SKIP"), empty when absent.
  std::string outcome(const std::string& check) const;
};

// Runs vorn-check with `args` to its end.
CheckerResult runChecker(const std::vector<std::string>& args);

}  // namespace vorn::test
