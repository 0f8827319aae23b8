// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::LevelPlan: how much each strictness level does. Level 1 is a quick smoke run; level 5, the
// default, is what a module should pass before it ships; level 10 is for a night in CI. Every
// figure only grows with the level, so a higher level finds at least what a lower one finds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

struct LevelPlan {
  int level = 5;
  // Random variants per randomised case (block patterns, cancel moments).
  int repetitions = 3;
  // Whole create/configure/execute/destroy cycles in one process (lifecycle).
  int cycles = 5;
  // Executions in one process for the resources check.
  int executions = 1000;
  // Rows of the synthetic input of an ordinary run.
  size_t inputRows = 60;

  static constexpr int kLowest = 1;
  static constexpr int kHighest = 10;
  // The plan of a level in [kLowest, kHighest].
  static LevelPlan forLevel(int level);
};

}  // namespace vorn
