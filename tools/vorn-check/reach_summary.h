// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ReachSummary: what the module reached outside itself, sorted from the checking remote's
// record into the kinds a sandbox guards (files, network, processes, threads, signals, tracing),
// with the text the containment check prints, and the failures for the kinds the author forbade.
// Files in the module's own folder, the system's libraries and the process's own /proc entries are
// not "outside": every module reads them to be loaded at all.
#pragma once

#include <string>
#include <vector>

#include "vorn-check/check.h"
#include "vorn-check/remote_facts.h"

namespace vorn {

struct ReachSummary {
  // The kinds --forbid accepts, in the order the note lists them.
  static const std::vector<std::string>& kinds();

  // Per kind (same order as kinds()), what was reached: "read /etc/hostname", "connect 127.0.0.1:80".
  std::vector<std::vector<std::string>> reached;
  std::string note;
  std::vector<Failure> failures;

  static ReachSummary of(const RemoteFacts& facts, const std::string& moduleFolder,
                         const std::vector<std::string>& forbidden);
  const std::vector<std::string>& of(const std::string& kind) const;
};

}  // namespace vorn
