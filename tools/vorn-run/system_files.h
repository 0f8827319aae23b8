// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The questions about files and terminals that vorn-run asks, answered the platform's way
// (system_files_posix.cpp, system_files_win32.cpp).
#pragma once

#include <sys/stat.h>

#include <string>

namespace vorn {

// Flags every open() of vorn-run adds: the descriptor is not inherited (POSIX O_CLOEXEC; Windows
// _O_NOINHERIT), and on Windows the bytes are read and written as they are (_O_BINARY), not as
// text whose line ends the C runtime would change.
int privateOpenFlags();

// Whether two stats of one file show the same last modification time (to the nanosecond where
// the system keeps it).
bool sameModification(const struct stat& a, const struct stat& b);

// Whether the two paths name one existing file (through links too). False when either cannot be
// looked at.
bool sameFile(const std::string& a, const std::string& b);

// The cause of the write() that just failed, as errno: a pipe whose reader went away is EPIPE on
// every platform (the Windows C runtime reports that, ERROR_NO_DATA, as EINVAL).
int writeError();

// Whether `fd` is a terminal (on Windows a console; not a device such as NUL), and whether `a` and
// `b` are the same one.
bool isTerminal(int fd);
bool sameTerminal(int a, int b);

// The keys that end input typed on the terminal: "Ctrl-D", "Ctrl-Z and Enter".
const char* endOfInputKeys();

}  // namespace vorn
