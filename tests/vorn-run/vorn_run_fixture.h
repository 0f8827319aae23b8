// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The fixture of the vorn-run program tests: a scratch folder, a watchdog, and helpers that run the
// built vorn-run on the test module and read what it printed.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir_test.h"
#include "support/test_platform.h"
#include "support/watchdog.h"
#include "tool_process.h"

namespace vorn::test {

inline const std::string kModule = VORN_TEST_MODULE_PATH;
inline const std::string kData = VORN_RUN_TEST_DATA;

inline std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline size_t lineCount(const std::string& text) {
  size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// How the host words a remote's end in its errors (ChildExit::describe()): "killed by signal 11" on
// POSIX; "exception 0xC0000005" or "exited with code 3" on Windows.
inline std::string endWords(const ProcessEnd& end) {
  if (end.signal) return "killed by signal " + std::to_string(*end.signal);
  const auto code = static_cast<unsigned int>(end.exitCode.value_or(0));
  if ((code & 0xC0000000u) != 0xC0000000u) return "exited with code " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return std::string("exception ") + hex;
}

// A full match of the POSIX extended regular expression `pattern` ('.' matches a line break too),
// the same on every platform: GoogleTest's own expressions on Windows know no classes or groups.
MATCHER_P(MatchesPattern, pattern, "matches " + ::testing::PrintToString(pattern)) {
  return std::regex_match(std::string(arg), std::regex(std::string(pattern), std::regex::extended));
}

// A data model for the test module's output table of `columns` columns named a, b, c, ...
inline std::string outputModel(int columns) {
  std::string model = "set text getDataModel <DataModel>";
  for (int i = 0; i < columns; ++i)
    model += "<Column name=\"" + std::string(1, static_cast<char>('a' + i)) + "\"/>";
  return model + "</DataModel>";
}

class VornRunTest : public vorn::test::ScratchDirTest {
 protected:
  // vorn-run on the test module with the input file, a component script and more options.
  static ToolResult runModule(const std::string& component, std::vector<std::string> more = {},
                              const std::vector<std::string>& environment = {}) {
    // The module comes before the other options: a repeatable option must not swallow it.
    std::vector<std::string> args = {"--input", kData + "/people.csv", "--component", component, kModule};
    args.insert(args.end(), more.begin(), more.end());
    return ToolProcess::run(args, "", environment);
  }
  // The one line vorn-run ends with on standard error.
  static std::string lastLine(const std::string& err) {
    std::string text = err;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(90)};
};

}  // namespace vorn::test
