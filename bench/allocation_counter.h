// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Counts the allocations made through the global operator new, so that a benchmark can report how
// many of them one iteration costs. Linking allocation_counter.cpp into a binary replaces every form
// of the global operator new and delete there (they still allocate with malloc and free); nothing is
// counted in binaries that do not link it. Allocations by malloc itself (the module's value blocks)
// are not counted.
//
// Thread safety: the count is one relaxed atomic, read and raised from any thread.
#pragma once

#include <cstdint>

namespace vorn::bench {

class AllocationCounter {
 public:
  // Allocations since the program started, on every thread.
  static uint64_t total();
};

}  // namespace vorn::bench
