// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The system's words for an errno value, for vorn-run's messages: one function for every file
// that reports a failed file operation, the same on every platform.
#pragma once

#include <string>

namespace vorn {

// "No such file or directory" for ENOENT.
std::string systemText(int error);

}  // namespace vorn
