// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The ceiling the chunked layout itself sets on a large message: one message of `bytes` through
// a real shared-memory channel with `segmentSize` bytes per segment, from this process to a forked
// peer that assembles it in a call buffer and answers with one byte. Nothing of the protocol above
// the connector takes part: what remains is the copy into the segment and the copy out of it.
#pragma once

#include <cstdint>

#include "sample_set.h"

namespace vorn::bench {

// One sample per message, the first (which grows the peer's buffer) left out.
SampleSet transportMessages(uint32_t bytes, uint32_t segmentSize, size_t count);

}  // namespace vorn::bench
