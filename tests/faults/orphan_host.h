// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host process of the orphan test: this test binary started with kOrphanHostFlag. It starts a
// session whose module forks a helper and then blocks for good, and writes two lines on standard
// output: "<remote pid> <base name> <helper pid>" once the remote runs, then "blocking" once the
// module blocks. It then waits to be killed (and ends itself after a minute, so that a failed test
// leaves nothing running).
#pragma once

namespace vorn::test {

inline constexpr char kOrphanHostFlag[] = "--orphan-host";

// Runs the host; returns only when something went wrong (the text is on standard error).
int runOrphanHost();

}  // namespace vorn::test
