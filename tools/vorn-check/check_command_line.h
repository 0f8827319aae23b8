// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CheckCommandLine: parses vorn-check's arguments (CLI11, in vorn-run's style) into
// CheckOptions. --help, --version and --list are answered here; a usage error becomes one line
// and exit code 2.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn-check/check_options.h"

namespace vorn {

struct CheckParseOutcome {
  std::optional<CheckOptions> options;  // set when the checks should run
  int exitCode = 0;
  std::string out;
  std::string err;
  // The options that shape what the checks do, for the lines that reproduce a check.
  std::vector<std::string> shapingArguments;
};

class CheckCommandLine {
 public:
  static CheckParseOutcome parse(int argc, const char* const* argv);
};

}  // namespace vorn
