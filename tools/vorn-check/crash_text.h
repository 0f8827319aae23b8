// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// How vorn-check names the end of a remote that crashed, in the platform's words
// (crash_text_posix.cpp, crash_text_win32.cpp).
#pragma once

#include <string>

namespace vorn {

// "SIGSEGV"; "signal 77" for a number without a name (Windows has no signals: always the latter).
std::string signalName(int signal);
// An exit status as the platform writes it: "3"; on Windows an exception's code in hex, "0xC0000005".
std::string exitStatusText(int status);

}  // namespace vorn
