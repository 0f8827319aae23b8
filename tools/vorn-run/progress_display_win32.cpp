// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <io.h>

#include <cstdlib>
#include <cstring>

#include "vorn-run/progress_display.h"
#include "vorn-run/system_files.h"

namespace vorn {
namespace {

HANDLE consoleOf(FILE* stream) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))); }

}  // namespace

ProgressDisplay::Mode ProgressDisplay::modeFor(FILE* stream, bool quiet) {
  if (quiet) return Mode::kOff;
  if (!isTerminal(::_fileno(stream))) return Mode::kLines;
  const char* term = std::getenv("TERM");
  const char* noColor = std::getenv("NO_COLOR");
  if ((noColor != nullptr && *noColor != '\0') || (term != nullptr && std::strcmp(term, "dumb") == 0))
    return Mode::kPlainBar;
  // Consoles take escape sequences only once asked to; older ones refuse, and get the plain bar.
  const HANDLE console = consoleOf(stream);
  DWORD mode = 0;
  if (::GetConsoleMode(console, &mode) &&
      ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
       ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))) {
    return Mode::kBar;
  }
  return Mode::kPlainBar;
}

size_t ProgressDisplay::terminalWidth() const {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (::GetConsoleScreenBufferInfo(consoleOf(stream_), &information)) {
    const int columns = information.srWindow.Right - information.srWindow.Left + 1;
    if (columns > 0) return static_cast<size_t>(columns);
  }
  return kDefaultWidth;
}

}  // namespace vorn
