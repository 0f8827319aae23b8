// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-run against the same work done in one process: a generated CSV input, the upper_columns
// example run on it by vorn-run (progress on, as a user sees it), and vorn_in_process_run doing the
// same change with the same reader and writer. Both write to /dev/null.
#pragma once

#include <cstdint>
#include <string>

#include "sample_set.h"

namespace vorn::bench {

struct RunTimes {
  SampleSet wall;
  SampleSet cpu;  // user + system time of the program and every process it waited for
};

class RunComparison {
 public:
  // Writes an input of `rows` rows × 10 columns of 16-byte values into a fresh scratch folder.
  explicit RunComparison(uint32_t rows);
  ~RunComparison();
  RunComparison(const RunComparison&) = delete;
  RunComparison& operator=(const RunComparison&) = delete;

  // One run of each program per repetition, taking turns. Raises std::runtime_error when one of
  // them does not exit with 0.
  void measure(size_t repetitions);

  const RunTimes& vornRun() const { return vornRun_; }
  const RunTimes& inProcess() const { return inProcess_; }
  uint64_t inputBytes() const { return inputBytes_; }

 private:
  std::string folder_;
  std::string input_;
  uint64_t inputBytes_ = 0;
  RunTimes vornRun_;
  RunTimes inProcess_;
};

}  // namespace vorn::bench
