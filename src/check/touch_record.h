// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::TouchRecord: what the module reached outside its own memory, as the checking mode's
// SystemCallWatch saw it: files opened (for reading or for writing), sockets made and addresses
// connected to, processes and threads started, programs run, signals sent to other processes,
// tracing. Each distinct thing is kept once with how often it came; past kMaxEntries distinct
// things only a count of the rest is kept, so a module that opens files without end cannot make
// the record grow without bound.
//
// Thread safety: note() from the watch's thread, entries() from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Remote {

class TouchRecord {
 public:
  static constexpr size_t kMaxEntries = 64;
  static constexpr size_t kMaxDetail = 512;

  struct Entry {
    std::string kind;    // "file-read", "file-write", "socket", "connect", "process", "thread",
                         // "program", "signal", "trace"
    std::string detail;  // the path, address or target; control characters replaced by '?'
    uint64_t count = 0;
  };

  static void note(const char* kind, const std::string& detail) noexcept;
  // A process or thread started: counted without allocating (see SystemCallWatch).
  static void noteStart(bool thread) noexcept;
  // The things noted, then "process" and "thread" with their counts when any were started.
  static std::vector<Entry> entries();
  // Distinct things past kMaxEntries, not kept.
  static uint64_t dropped();
};

}  // namespace Remote
