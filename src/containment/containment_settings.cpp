// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "containment/containment_settings.h"

#include <cstring>

namespace Remote {
namespace {

// Turns the settings into program arguments and back, both directions using these same spellings
// so that they cannot drift apart. A switch is an argument of its own, while each path is joined
// to its prefix and repeated once per path. Either direction drops the sandbox's parts when the
// sandbox itself is off.
constexpr char kAllocationReport[] = "--allocation-report";
constexpr char kSandbox[] = "--sandbox";
constexpr char kStrict[] = "--sandbox-strict";
constexpr char kAllowNetwork[] = "--allow-network";
constexpr char kAllowRead[] = "--allow-read=";
constexpr char kAllowWrite[] = "--allow-write=";

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

std::vector<std::string> ContainmentSettings::toArguments() const {
  std::vector<std::string> arguments;
  if (allocationReport) arguments.emplace_back(kAllocationReport);
  if (!sandbox) return arguments;
  arguments.emplace_back(kSandbox);
  if (strict) arguments.emplace_back(kStrict);
  if (allowNetwork) arguments.emplace_back(kAllowNetwork);
  for (const std::string& path : allowRead) arguments.push_back(kAllowRead + path);
  for (const std::string& path : allowWrite) arguments.push_back(kAllowWrite + path);
  return arguments;
}

ContainmentSettings ContainmentSettings::fromArguments(int argc, const char* const* argv) {
  ContainmentSettings settings;
  // argv[0] is the program, argv[argc - 1] the base name.
  for (int i = 1; i + 1 < argc; ++i) {
    // With argc 4 only argv[1] and argv[2] are read, and with argc 2 none, so a base name that
    // looks like a switch is not taken for one.
    const char* argument = argv[i];
    if (argument == nullptr) continue;
    if (std::strcmp(argument, kAllocationReport) == 0) {
      settings.allocationReport = true;
    } else if (std::strcmp(argument, kSandbox) == 0) {
      settings.sandbox = true;
    } else if (std::strcmp(argument, kStrict) == 0) {
      settings.strict = true;
    } else if (std::strcmp(argument, kAllowNetwork) == 0) {
      settings.allowNetwork = true;
    } else if (startsWith(argument, kAllowRead)) {
      // Everything after the prefix is the path, further '=' signs included.
      settings.allowRead.emplace_back(argument + std::strlen(kAllowRead));
    } else if (startsWith(argument, kAllowWrite)) {
      settings.allowWrite.emplace_back(argument + std::strlen(kAllowWrite));
    }
  }
  // The sandbox's parts mean nothing without it.
  if (!settings.sandbox) {
    // Decided after the loop, so --sandbox may stand before or after its parts.
    ContainmentSettings plain;
    plain.allocationReport = settings.allocationReport;
    return plain;
  }
  return settings;
}

}  // namespace Remote
