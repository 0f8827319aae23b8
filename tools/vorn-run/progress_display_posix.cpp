// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "vorn-run/progress_display.h"

namespace vorn {

// Chooses the display mode and measures the terminal with POSIX calls: quiet comes first, then
// whether the stream is a terminal, and only then do TERM and NO_COLOR count.
ProgressDisplay::Mode ProgressDisplay::modeFor(FILE* stream, bool quiet) {
  if (quiet) return Mode::kOff;
  if (!::isatty(::fileno(stream))) return Mode::kLines;
  const char* term = std::getenv("TERM");
  const char* noColor = std::getenv("NO_COLOR");
  const bool plain = term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0 ||
                     (noColor != nullptr && *noColor != '\0');
  return plain ? Mode::kPlainBar : Mode::kBar;
}

size_t ProgressDisplay::terminalWidth() const {
  struct winsize size {};
  // Zero columns count as unknown, so drawLocked() can subtract one without wrapping around.
  if (::ioctl(::fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

}  // namespace vorn
