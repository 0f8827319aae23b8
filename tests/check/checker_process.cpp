// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check/checker_process.h"

#include <chrono>
#include <sstream>

#include "vorn-run/tool_process.h"

namespace vorn::test {

CheckerResult runChecker(const std::vector<std::string>& args) {
  ToolLaunch launch;
  launch.program = VORN_CHECK_PATH;
  launch.textOutput = true;  // its report is text, CRLF-ended on Windows
  // Below the test's own limit: a whole battery under a sanitizer takes minutes.
  launch.deadline = std::chrono::seconds(500);
  const ToolResult ran = ToolProcess::run(args, "", launch);
  CheckerResult result;
  result.exitCode = ran.exitCode;
  result.out = ran.out;
  result.err = ran.err;
  return result;
}

// Runs the checker as a child process, gathers both output streams through pipes until they close,
// then collects its exit status. The outcome lookup works on the gathered standard output
// afterwards: a result line is a four-character word, two spaces and the check's name, as in "PASS
// errors", and the first line with that name wins.
std::string CheckerResult::outcome(const std::string& check) const {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 6 || line.compare(4, 2, "  ") != 0) continue;
    std::istringstream words(line.substr(6));
    std::string name;
    words >> name;
    if (name == check) return line.substr(0, 4);
  }
  return std::string();
}

}  // namespace vorn::test
