// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ContainmentOptions: vorn-run's resource limits and sandbox options (--memory-limit,
// --cpu-limit, --max-files, --max-threads, --core-files; --sandbox, --sandbox-strict,
// --allow-read, --allow-write, --allow-network), and what they make of the session's options.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/host/host_session.h"

namespace vorn {

struct ContainmentOptions {
  std::optional<uint64_t> memoryBytes;
  std::optional<uint64_t> cpuSeconds;
  std::optional<uint32_t> openFiles;
  std::optional<uint32_t> threads;
  bool coreFiles = false;
  bool sandbox = false;
  bool strict = false;
  bool allowNetwork = false;
  std::vector<std::string> allowRead;
  std::vector<std::string> allowWrite;

  // Adds the options to `app`, filling this object when parsed. It must outlive the parse.
  void addTo(CLI::App& app);
  // Sets the session's limits (when one is given) and sandbox (with --sandbox or an --allow-*
  // option) for a run of `module`; `warn` prints a warning.
  void applyTo(SessionOptions& session, const std::string& module,
               const std::function<void(const std::string&)>& warn) const;

  // "512M" -> 536870912 (K, M, G, T: powers of 1024; a bare number is bytes); nothing when malformed.
  static std::optional<uint64_t> parseBytes(const std::string& text);
  // "30s", "2m", "1h", or a bare number of seconds; nothing when malformed.
  static std::optional<uint64_t> parseSeconds(const std::string& text);
};

}  // namespace vorn
