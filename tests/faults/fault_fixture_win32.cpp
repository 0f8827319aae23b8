// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "fault_fixture.h"
#include "support/test_platform.h"

namespace vorn::test {

bool processLeftBehind(unsigned long pid) { return !processEnded(pid); }

void removeObjects(const std::string&) {}

}  // namespace vorn::test
