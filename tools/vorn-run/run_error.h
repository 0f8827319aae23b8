// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RunError: a failure of the run that ends vorn-run with its exit code. The text is the one
// line shown after "vorn-run: ".
#pragma once

#include <stdexcept>
#include <string>

#include "vorn-run/exit_code.h"

namespace vorn {

class RunError : public std::runtime_error {
 public:
  RunError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  // The run stops early, yet nothing went wrong for the user (the reader of the output went away):
  // vorn-run ends the module in order and exits 0 without a line.
  static RunError quietEnd() { return RunError(ExitCode::kSuccess, ""); }
  ExitCode code() const noexcept { return code_; }
  bool quiet() const noexcept { return code_ == ExitCode::kSuccess; }

 private:
  ExitCode code_;
};

}  // namespace vorn
