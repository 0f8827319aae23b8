// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ProgressDisplay: the module's Report messages and vorn-run's own lines on standard error.
// On a terminal the counts are one bar, redrawn in place (at most every 50 ms, at once when it
// completes), and free text a line above it; elsewhere each report is a line "progress: ...";
// with --quiet none is shown. Other lines (traces, messages, warnings, errors) always appear, above
// the bar. On a terminal without escape sequences (TERM unset, empty or "dumb", or NO_COLOR set)
// the bar is redrawn with a carriage return and spaces alone. On Windows a console is the terminal,
// with escape sequences when it accepts virtual-terminal processing (and NO_COLOR is not set). Output written
// to the same terminal goes through exclusive(), which takes the bar off its line first. Thread-safe: reports
// arrive on the session's receiver thread, lines on any thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "base/mutex.h"

namespace vorn {

class ProgressDisplay {
 public:
  enum class Mode { kBar, kPlainBar, kLines, kOff };

  // kOff when quiet; on a terminal kBar, or kPlainBar when the environment asks for no escape
  // sequences; else kLines.
  static Mode modeFor(FILE* stream, bool quiet);

  // `stream` is not owned and must outlive the display.
  ProgressDisplay(FILE* stream, Mode mode);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // A Report's data: "<done>/<total>", either of them possibly "?", or free text.
  void report(const std::string& data);
  // One whole line (no line break in it), shown in every mode.
  void line(const std::string& text);
  // Removes the bar, for the end of the run; later reports draw it again.
  void finish();
  // Runs `write` (output to the display's terminal) with the bar taken off and nothing drawn
  // meanwhile, so that the output starts on a line of its own; the next report draws the bar again.
  void exclusive(const std::function<void()>& write);

  // The bar for `data` in at most `width` columns: "[#####.....]  42% 420/1000" when both counts
  // are known, else the data itself.
  static std::string barText(const std::string& data, size_t width);

 private:
  // Where the terminal tells none.
  static constexpr size_t kDefaultWidth = 80;

  // The terminal's columns, the platform's way (progress_display_posix.cpp, _win32.cpp).
  size_t terminalWidth() const;
  void drawLocked() REQUIRES(mutex_);
  void clearLocked() REQUIRES(mutex_);

  Remote::Mutex mutex_;
  FILE* stream_;
  Mode mode_;
  std::string current_ GUARDED_BY(mutex_);
  bool drawn_ GUARDED_BY(mutex_) = false;
  size_t drawnWidth_ GUARDED_BY(mutex_) = 0;  // columns of the bar on screen
  std::chrono::steady_clock::time_point lastDraw_ GUARDED_BY(mutex_){};
};

}  // namespace vorn
