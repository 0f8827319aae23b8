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
  ExitCode code() const noexcept { return code_; }

 private:
  ExitCode code_;
};

}  // namespace vorn
