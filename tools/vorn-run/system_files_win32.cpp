// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include "vorn-run/system_files.h"

namespace vorn {
namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The volume and index that name a file whatever path leads to it; false when it cannot be opened.
bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
  // No access asked for: the attributes can be read even from a file another program holds.
  const HANDLE file = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  ::CloseHandle(file);
  return known;
}

}  // namespace

int privateOpenFlags() { return _O_NOINHERIT | _O_BINARY; }

// The C runtime keeps whole seconds.
bool sameModification(const struct stat& a, const struct stat& b) { return a.st_mtime == b.st_mtime; }

// Windows' stat gives no file's identity (st_ino is 0 for every file): the handle's does.
bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return identify(a, first) && identify(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// The C runtime keeps the system's code of a failed write in _doserrno: writing to a pipe whose
// reader closed fails with ERROR_NO_DATA, which it maps to EINVAL (ERROR_BROKEN_PIPE to EPIPE).
int writeError() {
  const int error = errno;
  if ((error == EINVAL || error == EPIPE) && (_doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE))
    return EPIPE;
  return error;
}

// The C runtime's isatty() is true for any character device, NUL included: a console answers
// GetConsoleMode.
bool isTerminal(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(handleOf(fd), &mode) != 0;
}

// A process has one console; its output and error handles either both reach it or they do not.
bool sameTerminal(int a, int b) {
  DWORD mode = 0;
  return isTerminal(a) && isTerminal(b) && ::GetConsoleMode(handleOf(b), &mode) != 0;
}

const char* endOfInputKeys() { return "Ctrl-Z and Enter"; }

}  // namespace vorn
