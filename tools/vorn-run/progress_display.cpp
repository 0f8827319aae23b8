// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/progress_display.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/mutex.h"
#include "vorn-run/text_escape.h"

namespace vorn {
namespace {

// Shows progress reports and whole lines on one stream, keeping a bar that is redrawn in place
// apart from the text above it. report() draws counts as the bar and prints free text as a line;
// line() and exclusive() make room for other output. They share the newest counts and what is on
// screen, guarded by one mutex. Other output follows clearLocked(), and the bar comes back through
// drawLocked(), which renders the stored counts with barText().
constexpr std::chrono::milliseconds kRedrawInterval{50};

// A count: decimal digits, or "?" (unknown, returned as nullopt). False when it is neither.
bool parseCount(const std::string& text, std::optional<uint64_t>& count) {
  if (text == "?") {
    count.reset();
    return true;
  }
  // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
  if (text.empty() || text.size() > 18) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  count = value;
  return true;
}

// Cuts `text` to at most `width` bytes, never inside a UTF-8 sequence.
std::string cut(std::string text, size_t width) {
  if (text.size() <= width) return text;
  // If the first byte cut off is a continuation byte (10xxxxxx), the end moves back to the start
  // of its character: a two-byte character cut at width 1 leaves an empty string.
  size_t end = width;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// "<done>/<total>", each a count or "?".
bool parseCounts(const std::string& data, std::optional<uint64_t>& done, std::optional<uint64_t>& total) {
  const size_t slash = data.find('/');
  return slash != std::string::npos && parseCount(data.substr(0, slash), done) &&
         parseCount(data.substr(slash + 1), total);
}

// An unknown count on either side is never complete; "0/0" is.
bool isComplete(const std::string& data) {
  std::optional<uint64_t> done;
  std::optional<uint64_t> total;
  return parseCounts(data, done, total) && done && total && *done >= *total;
}

}  // namespace

ProgressDisplay::ProgressDisplay(FILE* stream, Mode mode) : stream_(stream), mode_(mode) {}

std::string ProgressDisplay::barText(const std::string& data, size_t width) {
  const std::string shown = escapeForTerminal(data);
  std::optional<uint64_t> done;
  std::optional<uint64_t> total;
  if (!parseCounts(data, done, total) || !done || !total || *total == 0) return cut(shown, width);
  const uint64_t percent = std::min<uint64_t>(100, *done * 100 / *total);
  char number[8];
  std::snprintf(number, sizeof number, "%3u%%", static_cast<unsigned>(percent));
  // For "420/1000" the suffix is 14 bytes long: a space, " 42%", a space and the counts. At width
  // 79 the bar gets min(40, 63) = 40 cells, 16 of them filled.
  const std::string suffix = std::string(" ") + number + " " + shown;
  // Twelve columns are the two brackets and at least 10 cells; with less room the data is shown
  // without a bar.
  if (width < suffix.size() + 12) return cut(shown, width);
  const size_t cells = std::min<size_t>(40, width - suffix.size() - 2);
  const auto filled = static_cast<size_t>(percent * cells / 100);
  return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "]" + suffix;
}

void ProgressDisplay::drawLocked() {
  // One column short of the width, so that the terminal never wraps the bar.
  const std::string bar = barText(current_, terminalWidth() - 1);
  if (mode_ == Mode::kBar) {
    std::fprintf(stream_, "\r%s\x1b[K", bar.c_str());
  } else {
    // Spaces over what is left of a longer bar before.
    const std::string rest(drawnWidth_ > bar.size() ? drawnWidth_ - bar.size() : 0, ' ');
    std::fprintf(stream_, "\r%s%s", bar.c_str(), rest.c_str());
  }
  std::fflush(stream_);
  drawn_ = true;
  // Keeps the widest bar since the last clear, so that the spaces of the plain mode cover all of
  // it.
  drawnWidth_ = std::max(drawnWidth_, bar.size());
  lastDraw_ = std::chrono::steady_clock::now();
}

void ProgressDisplay::clearLocked() {
  if (!drawn_) return;
  if (mode_ == Mode::kBar) {
    std::fputs("\r\x1b[K", stream_);
  } else {
    std::fprintf(stream_, "\r%s\r", std::string(drawnWidth_, ' ').c_str());
  }
  drawn_ = false;
  drawnWidth_ = 0;
}

void ProgressDisplay::report(const std::string& data) {
  Remote::MutexLock lock(mutex_);
  switch (mode_) {
    case Mode::kOff:
      return;
    case Mode::kLines:
      std::fprintf(stream_, "progress: %s\n", escapeForTerminal(data).c_str());
      std::fflush(stream_);
      return;
    case Mode::kBar:
    case Mode::kPlainBar: {
      std::optional<uint64_t> done;
      std::optional<uint64_t> total;
      if (!parseCounts(data, done, total)) {
        // Free text says something of its own: it stays on a line above the bar.
        const bool redraw = drawn_;
        clearLocked();
        std::fprintf(stream_, "progress: %s\n", escapeForTerminal(data).c_str());
        if (redraw) {
          drawLocked();
        } else {
          std::fflush(stream_);
        }
        return;
      }
      // Stored even when the redraw is skipped, so that a redraw after a line shows the newest
      // counts.
      current_ = data;
      // A bar that was cleared is drawn at once, whatever the time since the last draw.
      if (!drawn_ || isComplete(data) || std::chrono::steady_clock::now() - lastDraw_ >= kRedrawInterval) {
        drawLocked();
      }
      return;
    }
  }
}

void ProgressDisplay::line(const std::string& text) {
  Remote::MutexLock lock(mutex_);
  const bool redraw = drawn_;
  clearLocked();
  std::fprintf(stream_, "%s\n", text.c_str());
  if (redraw) {
    drawLocked();
  } else {
    std::fflush(stream_);
  }
}

// The lock is held while `write` runs, so reports and lines from other threads wait. The flush
// comes first because `write` may use another stream, and its output could otherwise overtake the
// buffered clearing of the bar.
void ProgressDisplay::exclusive(const std::function<void()>& write) {
  Remote::MutexLock lock(mutex_);
  clearLocked();
  std::fflush(stream_);
  write();
}

void ProgressDisplay::finish() {
  Remote::MutexLock lock(mutex_);
  clearLocked();
  current_.clear();
  std::fflush(stream_);
}

}  // namespace vorn
