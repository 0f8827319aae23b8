// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The machine's own limits, measured beside the figures in the same run: round trips between two
// processes over a shared cache line (pure spinning), over named semaphores (spinning briefly, then
// blocking; and blocking only), over a Unix socket, and the rate of memcpy. Each round-trip function
// forks a peer process that answers every ping, and times each round trip on its own.
#pragma once

#include <cstddef>

#include "sample_set.h"

namespace vorn::bench {

// How long the spin-then-block reference spins before it blocks.
inline constexpr std::chrono::microseconds kReferenceSpin{50};

SampleSet spinRoundTrips(size_t count);
SampleSet spinThenBlockRoundTrips(size_t count);
SampleSet semaphoreRoundTrips(size_t count);
SampleSet unixSocketRoundTrips(size_t count);
// One sample per copy of `bytes` between two buffers that were touched before.
SampleSet memcpyCopies(size_t bytes, size_t count);
// Starting /bin/true and reaping it, `count` times.
SampleSet trueStarts(size_t count);

}  // namespace vorn::bench
