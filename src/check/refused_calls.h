// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::RefusedCalls: the checking mode's record of main-channel service entries that a thread
// other than the serving one called (and that were refused with VORN_RESULT_WRONG_THREAD), counted
// per entry. Nothing is recorded outside the checking mode.
//
// Thread safety: note() comes from the module's threads; counts() from the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Remote {

class RefusedCalls {
 public:
  // `entry` is the service's message name ("GetParameters"), a string that lives for the process.
  static void note(const char* entry) noexcept;
  // Every entry refused so far with its count, in the order first refused.
  static std::vector<std::pair<std::string, uint64_t>> counts();
};

}  // namespace Remote
