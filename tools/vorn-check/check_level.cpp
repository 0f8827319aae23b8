// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/check_level.h"

#include <algorithm>

namespace vorn {

// Looks up the figures of a strictness level in a fixed table and returns them as a LevelPlan.
LevelPlan LevelPlan::forLevel(int level) {
  struct Row {
    int repetitions;
    int cycles;
    int executions;
    size_t inputRows;
  };
  // docs/vorn-check.md shows this table.
  static constexpr Row kRows[] = {
      {1, 2, 50, 40},        // 1
      {1, 3, 100, 40},       // 2
      {2, 3, 250, 50},       // 3
      {2, 4, 500, 50},       // 4
      {3, 5, 1000, 60},      // 5
      {4, 6, 2000, 80},      // 6
      {5, 8, 3000, 100},     // 7
      {6, 10, 5000, 150},    // 8
      {8, 12, 7000, 200},    // 9
      {10, 15, 10000, 300},  // 10
  };
  // A level out of range takes the nearest end: 0 gives level 1, 14 gives level 10. This keeps the
  // index inside the ten rows, and plan.level reports the clamped value.
  const int clamped = std::clamp(level, kLowest, kHighest);
  const Row& row = kRows[clamped - 1];
  LevelPlan plan;
  plan.level = clamped;
  plan.repetitions = row.repetitions;
  plan.cycles = row.cycles;
  plan.executions = row.executions;
  plan.inputRows = row.inputRows;
  return plan;
}

}  // namespace vorn
