// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host process of the kill matrix: this test binary started in child mode kCallingHostMode
// (support/child_mode.h). It starts a session, has the module start a helper process, and writes
// "<remote pid> <base name> <helper pid>" on standard output; then it makes calls of every kind
// without end (requests nesting service calls with reports on the asynchronous channel, bulk
// fetches, and cancellations from a second thread) until it is killed. It ends itself after a
// minute, so that a failed test leaves nothing running; it returns only when something went wrong
// (the text is on standard error).
#pragma once

namespace vorn::test {

inline constexpr char kCallingHostMode[] = "calling-host";

}  // namespace vorn::test
