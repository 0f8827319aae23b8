// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check/check_mode.h"

#include <atomic>

#include "check/overrun_trap.h"
#include "check/system_call_watch.h"

namespace Remote {
namespace {

std::atomic<bool> on{false};

}  // namespace

bool CheckMode::enabled() { return on.load(std::memory_order_acquire); }

void CheckMode::enable() {
  OverrunTrap::install();
  // A watch that cannot start leaves the module unwatched; the facts say why.
  (void)SystemCallWatch::start();
  on.store(true, std::memory_order_release);
}

}  // namespace Remote
