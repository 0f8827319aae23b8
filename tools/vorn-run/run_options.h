// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RunOptions: everything the command line of vorn-run says, as plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn-run/containment_options.h"

namespace vorn {

enum class OutputFormat { kCsv, kJsonLines };

// NAME=VALUE pairs in command-line order.
using NamedValues = std::vector<std::pair<std::string, std::string>>;

struct RunOptions {
  std::string module;             // path of the module library
  std::string entry;              // entry symbol; empty: the default one
  std::string component;          // the text of vorn_create_component
  std::string input;              // CSV input file; empty or "-": standard input
  std::string output;             // output file; empty or "-": standard output
  char delimiter = ',';           // the field separator of the CSV input and output
  std::optional<uint64_t> limit;  // the most output records; none: all
  NamedValues params;             // --param NAME=VALUE
  std::string paramsFile;
  NamedValues files;          // --file KEY=PATH
  NamedValues passwordFiles;  // --password-file NAME=FILE
  NamedValues passwordEnv;    // --password-env NAME=VARIABLE
  OutputFormat format = OutputFormat::kCsv;
  double deadlineSeconds = 0;  // per call; 0: none
  std::string remote;          // VornRemote to start; empty: the session's default search
  std::string record;          // the session's recording (pcap); empty: none
  uint32_t batch = 2000;       // values per vorn_component_bulkFetch
  std::vector<std::string> requests;
  bool info = false;     // print the module information and stop
  bool cleanup = false;  // remove the shared objects that killed hosts left, and stop
  bool quiet = false;
  bool trace = false;
  ContainmentOptions containment;  // resource limits and sandbox
};

}  // namespace vorn
