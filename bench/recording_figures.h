// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What recording a session (SessionOptions::record) costs the host: a status-only call and one pass
// over the module's bulk-fetched output, each measured on a session that records and on one that
// does not, in short alternating turns so that both see the same machine. The recording goes to a file
// of the temporary folder, removed afterwards. Raises SessionError or std::runtime_error when a
// session or the module fails.
#pragma once

#include <cstddef>

#include "sample_set.h"
#include "session_figures.h"

namespace vorn::bench {

struct RecordingFigures {
  SampleSet statusPlain, statusRecorded;  // per call, nanoseconds
  SampleSet fetchPlain, fetchRecorded;    // per pass over all of `shape`, nanoseconds
};

// `calls` status-only calls and `passes` passes over `shape` (2000 values per fetch) of each kind.
RecordingFigures recordingFigures(size_t calls, const RecordShape& shape, size_t passes);

}  // namespace vorn::bench
