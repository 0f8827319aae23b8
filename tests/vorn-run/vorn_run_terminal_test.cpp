// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-run with its output and its progress on one terminal (a pseudo-terminal): the
// records never land on the bar's line, and a terminal that asks for none gets no escape sequence.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorn::test::kData;
using vorn::test::kModule;
using vorn::test::ToolLaunch;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

// The lines a terminal shows for `bytes`: a carriage return goes back to the line's start, text
// overwrites, ESC [ K erases to the end of the line. Any other escape sequence is kept as text.
std::vector<std::string> shownLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  size_t column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
      line.resize(column);
      i += 2;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  if (!line.empty()) lines.push_back(line);
  // Blanks left where a bar was taken off with spaces are not text.
  for (std::string& shown : lines) shown.erase(shown.find_last_not_of(' ') + 1);
  return lines;
}

TEST_F(VornRunTest, RecordsOnTheProgressTerminalStartOnLinesOfTheirOwn) {
  struct TerminalCase {
    const char* what;
    std::vector<std::string> environment;
    bool escapes;
  };
  const TerminalCase cases[] = {
      {"a terminal with escape sequences", {"TERM=xterm-256color"}, true},
      {"a dumb terminal", {"TERM=dumb"}, false},
      {"no terminal type", {}, false},
      {"NO_COLOR", {"TERM=xterm-256color", "NO_COLOR=1"}, false},
  };
  // A report before every block of two records, so that the bar stands wherever a block goes out.
  const std::vector<std::string> args = {"--input",     kData + "/people.csv",
                                         "--component", "rows 40 cols 1\non bulkFetch Report 5/10",
                                         "--batch",     "2",
                                         kModule};
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.what);
    ToolLaunch launch;
    launch.environment = c.environment;
    launch.terminal = true;
    const ToolResult result = ToolProcess::run(args, "", launch);
    ASSERT_EQ(result.exitCode, 0) << result.out;
    // The bar was drawn, on the same terminal as the records.
    EXPECT_THAT(result.out, HasSubstr("5/10"));
    if (c.escapes) {
      EXPECT_THAT(result.out, HasSubstr("\x1b[K"));
    } else {
      EXPECT_THAT(result.out, Not(HasSubstr("\x1b"))) << "an escape sequence on a terminal that wants none";
    }
    std::vector<std::string> records;
    for (const std::string& line : shownLines(result.out)) {
      if (line.find("r") != std::string::npos && line.find("c0") != std::string::npos)
        records.push_back(line);
    }
    ASSERT_EQ(records.size(), 40u) << result.out;
    for (size_t row = 0; row < records.size(); ++row) {
      EXPECT_EQ(records[row], "r" + std::to_string(row) + "c0") << "a record shares its line with the bar";
    }
  }
}

}  // namespace
