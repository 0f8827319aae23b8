// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::bench::ReportTable: the one table that the fast-path report prints, figure by figure with
// the median and the 99th percentile of its repetitions, and the "ratio NAME: VALUE" lines after it.
// Latencies are shown in microseconds; a rate's 99th percentile is the rate of its slowest
// percent, so that both columns read "worse to the right" whatever the unit.
//
// Not thread-safe.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sample_set.h"

namespace vorn::bench {

struct Figure {
  std::string label;
  double median = 0;
  double p99 = 0;
  std::string unit;
  size_t samples = 0;
  std::string note;

  // Durations in microseconds.
  static Figure latency(std::string label, const SampleSet& samples, std::string note = "");
  // Samples divided by `scale` (1e6 for milliseconds of nanoseconds, 1 << 20 for MiB of bytes).
  static Figure scaled(std::string label, const SampleSet& samples, double scale, std::string unit,
                       std::string note = "");
  // `amount` of something per sample (bytes, values, calls), shown as amount / second / `scale`.
  static Figure rate(std::string label, const SampleSet& samples, double amount, double scale,
                     std::string unit, std::string note = "");
  // One measured value without repetitions (a count, a size).
  static Figure single(std::string label, double value, std::string unit, std::string note = "");
};

class ReportTable {
 public:
  void section(std::string title);
  void add(Figure figure);
  void ratio(std::string name, double value);
  // A line of text printed after the ratios (the machine, the run's settings).
  void note(std::string text);

  void print(std::FILE* out) const;

 private:
  struct Row {
    bool isSection = false;
    std::string title;
    Figure figure;
  };
  std::vector<Row> rows_;
  std::vector<std::pair<std::string, double>> ratios_;
  std::vector<std::string> notes_;
};

}  // namespace vorn::bench
