// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "support/child_mode.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vorn::test {
namespace {

constexpr char kPrefix[] = "--child=";

// Filled by static initialisers: a function-local registry exists before the first of them runs.
std::vector<std::pair<const char*, ChildMain>>& registry() {
  static std::vector<std::pair<const char*, ChildMain>> modes;
  return modes;
}

}  // namespace

bool registerChildMode(const char* mode, ChildMain main) {
  registry().emplace_back(mode, main);
  return true;
}

bool runChildMode(int argc, char** argv, int& status) {
  if (argc < 2 || std::strncmp(argv[1], kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* mode = argv[1] + sizeof kPrefix - 1;
  for (const auto& [name, main] : registry()) {
    if (std::strcmp(name, mode) == 0) {
      status = main(argc, argv);
      return true;
    }
  }
  return false;
}

}  // namespace vorn::test
