// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check/check_mode.h"

#include <atomic>

#include "check/overrun_trap.h"

namespace Remote {
namespace {

std::atomic<bool> on{false};

}  // namespace

bool CheckMode::enabled() { return on.load(std::memory_order_acquire); }

void CheckMode::enable() {
  OverrunTrap::install();
  on.store(true, std::memory_order_release);
}

}  // namespace Remote
