// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host process of the orphan test: this test binary started in child mode kOrphanHostMode
// (support/child_mode.h). It starts a session whose module starts a helper process and then blocks
// for good, and writes two lines on standard output: "<remote pid> <base name> <helper pid>" once
// the remote runs, then "blocking" once the module blocks. It then waits to be killed (and ends
// itself after a minute, so that a failed test leaves nothing running); it returns only when
// something went wrong (the text is on standard error).
#pragma once

namespace vorn::test {

inline constexpr char kOrphanHostMode[] = "orphan-host";

}  // namespace vorn::test
