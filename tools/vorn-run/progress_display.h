// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ProgressDisplay: the module's Report messages and vorn-run's own lines on standard error.
// On a terminal the counts are one bar, redrawn in place (at most every 50 ms, at once when it
// completes), and free text a line above it; elsewhere each report is a line "progress: ...";
// with --quiet none is shown. Other lines (traces, messages, warnings, errors) always appear, above
// the bar. Thread-safe: reports arrive on the session's receiver thread, lines on any thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace vorn {

class ProgressDisplay {
 public:
  enum class Mode { kBar, kLines, kOff };

  // kOff when quiet, kBar when `stream` is a terminal, else kLines.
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

  // The bar for `data` in at most `width` columns: "[#####.....]  42% 420/1000" when both counts
  // are known, else the data itself.
  static std::string barText(const std::string& data, size_t width);

 private:
  size_t terminalWidth() const;
  void drawLocked();
  void clearLocked();

  std::mutex mutex_;
  FILE* stream_;
  Mode mode_;
  std::string current_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace vorn
