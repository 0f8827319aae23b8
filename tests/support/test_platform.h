// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the tests ask of the platform they run on, one implementation per platform
// (test_platform_posix.cpp, test_platform_win32.cpp), so that one test source serves both.
#pragma once

#include <string>

namespace vorn::test {

// This process's identifier.
unsigned long currentProcessId();

// Whether the transport's named object `name` (a segment's or a semaphore's own name, as
// object_names.h composes it) can be found by that name.
bool segmentExists(const std::string& name);
bool semaphoreExists(const std::string& name);

// The codes the system gives for a name that names no object, and for one already taken (errno on
// POSIX, a Windows error code on Windows).
int missingObjectError();
int nameTakenError();

}  // namespace vorn::test
