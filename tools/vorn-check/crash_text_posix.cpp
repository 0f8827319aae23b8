// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <string.h>

#include "vorn-check/crash_text.h"

namespace vorn {

std::string signalName(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

std::string exitStatusText(int status) { return std::to_string(status); }

}  // namespace vorn
