// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CommandLine: parses vorn-run's arguments (CLI11) into RunOptions. --help and --version are
// answered here; a usage error becomes one line and exit code 2. The same option table makes the
// manual page.
#pragma once

#include <optional>
#include <string>

#include "vorn-run/run_options.h"

namespace vorn {

struct ParseOutcome {
  // Set when the run should go ahead; otherwise exitCode and the texts say how to end.
  std::optional<RunOptions> options;
  int exitCode = 0;
  std::string out;  // for standard output (help, version)
  std::string err;  // for standard error (the usage error line)
};

class CommandLine {
 public:
  static ParseOutcome parse(int argc, const char* const* argv);
  static const char* version();
  // The manual page (roff) of the options, notes and exit codes --help shows.
  static std::string manPage();
};

}  // namespace vorn
