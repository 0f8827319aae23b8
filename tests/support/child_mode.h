// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A test binary re-run with "--child=<mode>" as its first argument plays a helper process for one
// of its own tests (a misbehaving peer, a process of another user) instead of running the tests.
// A mode is registered beside the test that needs it:
//   const bool registered = vorn::test::registerChildMode("open-as-other-user", &openAsOtherUser);
// and the binary's main asks runChildMode() before it starts GoogleTest. One way on every
// platform: where POSIX tests could fork, a Windows test starts its own binary again.
#pragma once

namespace vorn::test {

// argv[0] is the binary, argv[1] the flag; the mode's own arguments follow.
using ChildMain = int (*)(int argc, char** argv);

// Registers `main` under `mode` (a string that lives for the process); returns true.
bool registerChildMode(const char* mode, ChildMain main);

// When argv[1] is "--child=<mode>" of a registered mode: runs it and sets `status` to its result,
// returning true. Otherwise false, and nothing ran.
bool runChildMode(int argc, char** argv, int& status);

}  // namespace vorn::test
