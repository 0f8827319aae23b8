// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <cstdio>

#include "vorn-check/crash_text.h"

namespace vorn {

std::string signalName(int signal) { return "signal " + std::to_string(signal); }

// Codes with the error severity are the exceptions that ended a process nobody's handler caught.
std::string exitStatusText(int status) {
  const auto code = static_cast<unsigned>(status);
  if ((code & 0xC0000000u) != 0xC0000000u) return std::to_string(code);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

}  // namespace vorn
