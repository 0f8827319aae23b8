// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "sample_set.h"

#include <algorithm>
#include <cmath>

namespace vorn::bench {

double SampleSet::percentile(double percent) const {
  if (samples_.empty()) return 0;
  std::vector<double> sorted = samples_;
  // Ranks count from 1: for 10 samples, percent 99 gives ceil(9.9) = 10 and so index 9, percent 50
  // gives index 4. Rank 0 is held at index 0.
  const auto rank = static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  const size_t index = std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1);
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
  return sorted[index];
}

}  // namespace vorn::bench
