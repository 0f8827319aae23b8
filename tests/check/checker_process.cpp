// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check/checker_process.h"

#include <sstream>

namespace vorn::test {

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
