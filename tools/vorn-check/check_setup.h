// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CheckSetup: what every check of one vorn-check run shares: the module and how to load and
// configure it, the ordinary input, the level's plan, the seed and the session's limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn-check/check_level.h"
#include "vorn-check/input_table.h"

namespace vorn {

struct CheckSetup {
  std::string module;          // absolute path
  std::string moduleArgument;  // as given on the command line, for the lines that reproduce a check
  std::string entry;
  std::string component;
  std::vector<std::pair<std::string, std::string>> parameters;
  InputTable input;  // the ordinary input
  bool syntheticInput = true;
  LevelPlan plan;
  uint64_t seed = 0;
  std::chrono::milliseconds deadline{30000};
  std::string remote;
  std::vector<std::string> forbidden;  // --forbid: kinds of reach that fail the containment check
  // The options that shape the run (--param, --input, ...), repeated by every reproduce line.
  std::vector<std::string> shapingArguments;
};

}  // namespace vorn
