// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CheckOptions: everything the command line of vorn-check says, as plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

struct CheckOptions {
  std::string module;                                       // path of the module library
  std::string entry;                                        // entry symbol; empty: the default one
  std::string component;                                    // the text of vorn_create_component
  std::vector<std::pair<std::string, std::string>> params;  // --param NAME=VALUE, in order
  std::string paramsFile;
  std::string input;  // CSV file; empty: synthetic input
  int level = 5;
  std::optional<uint64_t> seed;  // unset: a fresh one, printed
  std::vector<std::string> only;
  std::vector<std::string> skip;
  std::string junit;                // JUnit XML report file
  std::string json;                 // JSON report file
  double deadlineSeconds = 30;      // per call
  std::string remote;               // VornRemote to start; empty: the session's default search
  bool list = false;                // print the checks and stop
  std::vector<std::string> forbid;  // kinds of reach that fail containment (ReachSummary::kinds())
};

}  // namespace vorn
