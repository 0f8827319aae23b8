// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::ProcessFacts: what the checking mode reports of its own process: heap in use, exact, from
// the allocator (the sanitizers' allocator in a sanitizer build), open descriptors and threads, CPU time
// and the peak resident memory.
//
// Thread safety: any thread.
#pragma once

#include <cstdint>

namespace Remote {

struct ProcessFacts {
  uint64_t heapInUse = 0;
  uint32_t descriptors = 0;
  uint32_t threads = 0;
  // CPU time used so far and the largest resident set, of the remote and of its ended children.
  uint64_t cpuMicroseconds = 0;
  uint64_t peakResidentKiB = 0;

  static ProcessFacts now();
};

}  // namespace Remote
