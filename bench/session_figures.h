// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The figures of a host session on the real VornRemote: small calls, large messages, records in
// both directions, start-up, idle cost and many sessions at once. Each function starts the sessions
// it needs, returns its samples (one per repetition, in nanoseconds) and raises SessionError or
// std::runtime_error when the session or the module fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "sample_set.h"

namespace vorn::bench {

// CPU time per call of the host process and of the remote, in nanoseconds.
struct CallCost {
  double host = 0;
  double remote = 0;
};

struct RecordShape {
  uint32_t rows = 0;
  uint32_t columns = 10;
  uint32_t width = 16;
  uint64_t values() const { return static_cast<uint64_t>(rows) * columns; }
};

// `count` status-only calls (vorn_component_configure) and what they cost on both sides.
SampleSet statusCalls(size_t count, CallCost& cost);
// `count` calls that each serve one nested service call of the module (GetDataModel).
SampleSet nestedCalls(size_t count);

enum class Direction { kToRemote, kFromRemote };
// One message of `bytes` per sample through a main segment of `segmentSize` bytes: the host's
// answer to a service request of the module toward the remote, or a request reply back.
SampleSet largeMessages(Direction direction, uint32_t segmentSize, uint32_t bytes, size_t count);

// One pass of the module over all of `shape` through its iterator per sample (Next and GetValue),
// served from a TableSource; with oneRowPerFetch every fetch brings a single row.
SampleSet iteratorInput(const RecordShape& shape, bool oneRowPerFetch, size_t count);
// One pass over all of the module's output per sample, `fetchCount` values per bulk fetch.
SampleSet bulkFetchOutput(const RecordShape& shape, uint32_t fetchCount, size_t count);

// Start-up to the reply of "_define_target_library", and the remote's resident memory then, once it
// has been idle for `settle`.
struct StartUps {
  SampleSet startUp;
  SampleSet residentBytes;  // "nanoseconds" here are bytes
};
StartUps startUps(size_t count, std::chrono::milliseconds settle);

// What an idle session costs per second of wall time, both sides: CPU time in nanoseconds, and
// wake-ups of its threads (the host's count leaves out the one of the thread that measures).
struct IdleCost {
  CallCost cpu;
  double hostWakeUps = 0;
  double remoteWakeUps = 0;
};
IdleCost idleCost(std::chrono::milliseconds duration);

// `sessions` threads, each with a session of its own, making status-only calls for `duration`.
// One sample per window of `window`: the window's length divided by the calls of all sessions in it.
SampleSet concurrentCalls(size_t sessions, std::chrono::milliseconds duration,
                          std::chrono::milliseconds window);

}  // namespace vorn::bench
