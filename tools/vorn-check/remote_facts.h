// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host's half of the checking remote (docs/protocol.md, "Extensions"): "_check_begin" puts a
// VornRemote into its checking mode, "_check_facts" asks what only the remote can see. A remote
// without the extension answers both with the no-handler reply; the functions say so and the
// checks that need the facts are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vorn/host/host_session.h>

#include "check/check_extension.h"

namespace vorn {

// The remote's exit status when the module wrote into the inaccessible page behind a buffer.
inline constexpr int kOverrunExitStatus = Remote::kOverrunExitStatus;

struct RemoteFacts {
  uint64_t heapInUse = 0;    // bytes, from the remote's allocator
  uint32_t descriptors = 0;  // open file descriptors of the remote
  uint32_t threads = 0;      // threads of the remote process
  bool loaded = false;       // a module is loaded; the table fields below describe it
  uint32_t abiVersion = 0;
  uint32_t tableSize = 0;
  uint32_t flags = 0;
  std::vector<std::string> offered;  // the operations whose slot is not null
  // Main-channel service entries refused because a thread other than the serving one called them.
  std::vector<std::pair<std::string, uint64_t>> refused;
  // The process's CPU time and largest resident set, its own and its ended children's.
  uint64_t cpuMicroseconds = 0;
  uint64_t peakResidentKiB = 0;
  // "on" when the remote watched the module's system calls, else why not; empty: not told.
  std::string watch;
  struct Touch {
    std::string kind;  // file-read, file-write, socket, connect, process, thread, program, signal, trace
    uint64_t count = 0;
    std::string detail;  // path, address or target
  };
  std::vector<Touch> touched;
  uint64_t touchedMore = 0;  // distinct things past the remote's record

  bool offers(const std::string& operation) const;
};

// Sends "_check_begin": true when the remote is now in its checking mode.
bool beginChecking(HostSession& session);
// Sends "_check_facts"; nothing from a remote without the extension.
std::optional<RemoteFacts> readFacts(HostSession& session);
// Parses the facts' text (one "key value..." line each); unknown keys are passed over.
RemoteFacts parseFacts(const std::string& text);

}  // namespace vorn
