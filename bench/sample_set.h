// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::bench::SampleSet: the measured durations of one figure, one per repetition, and the
// statistics the report prints of them (median and 99th percentile, nearest rank).
//
// Not thread-safe: one thread adds and reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace vorn::bench {

class SampleSet {
 public:
  using Clock = std::chrono::steady_clock;

  void reserve(size_t n) { samples_.reserve(n); }
  void add(double nanoseconds) { samples_.push_back(nanoseconds); }
  void add(Clock::duration elapsed) { add(static_cast<double>(std::chrono::nanoseconds(elapsed).count())); }

  size_t size() const { return samples_.size(); }
  bool empty() const { return samples_.empty(); }
  // Of the samples added so far, in nanoseconds; 0 when there are none.
  double median() const { return percentile(50); }
  double p99() const { return percentile(99); }
  // The sample below which `percent` of all samples lie (nearest rank); 0 when there are none.
  double percentile(double percent) const;

 private:
  std::vector<double> samples_;
};

}  // namespace vorn::bench
