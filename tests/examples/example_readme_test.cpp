// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The code blocks of examples/README.md, docs/module-guide.md and docs/host-guide.md are copies of marked
// regions of the example sources ("// [readme:NAME]" ... "// [/readme:NAME]"); a block introduced by
// "<!-- readme:NAME FILE -->" must equal its region line for line.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << "cannot open " << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The lines strictly between the region's two markers; empty with a failure when it is missing.
std::vector<std::string> region(const std::string& file, const std::string& name) {
  const std::vector<std::string> lines = readLines(std::string(VORN_SOURCE_DIR) + "/examples/" + file);
  // "//" in C and C++ sources, "#" in CMake files.
  const std::string comment = file.size() > 4 && file.substr(file.size() - 4) == ".txt" ? "# " : "// ";
  const auto begin = std::find(lines.begin(), lines.end(), comment + "[readme:" + name + "]");
  const auto end = std::find(lines.begin(), lines.end(), comment + "[/readme:" + name + "]");
  if (begin == lines.end() || end == lines.end() || end < begin) {
    ADD_FAILURE() << "no region " << name << " in " << file;
    return {};
  }
  return {begin + 1, end};
}

// Names of the regions marked in a source file.
std::set<std::string> regionsOf(const std::string& file) {
  std::set<std::string> names;
  const std::regex marker(R"(^// \[readme:([A-Za-z]+)\]$)");
  for (const std::string& line : readLines(std::string(VORN_SOURCE_DIR) + "/examples/" + file)) {
    std::smatch match;
    if (std::regex_match(line, match, marker)) names.insert(file + " " + match[1].str());
  }
  return names;
}

// Checks every marked block of a document; returns the "FILE NAME" of each block found.
std::set<std::string> checkDocument(const std::string& document) {
  const std::vector<std::string> lines = readLines(std::string(VORN_SOURCE_DIR) + "/" + document);
  const std::regex marker(R"(^<!-- readme:([A-Za-z]+) (\S+) -->$)");
  std::set<std::string> shown;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    if (!std::regex_match(lines[i], match, marker)) continue;
    const std::string name = match[1].str();
    const std::string file = match[2].str();
    SCOPED_TRACE(document + ": " + file + " " + name);
    shown.insert(file + " " + name);
    if (i + 1 >= lines.size() || lines[i + 1].rfind("```", 0) != 0) {
      ADD_FAILURE() << "the marker is not followed by a code block";
      continue;
    }
    std::vector<std::string> block;
    size_t j = i + 2;
    for (; j < lines.size() && lines[j] != "```"; ++j) block.push_back(lines[j]);
    EXPECT_LT(j, lines.size()) << "the code block does not end";
    EXPECT_EQ(block, region(file, name));
  }
  return shown;
}

TEST(ExampleReadmeTest, EveryCodeBlockMatchesItsMarkedRegion) {
  const std::set<std::string> inReadme = checkDocument("examples/README.md");
  checkDocument("docs/module-guide.md");
  // The host guide shows the host programs whole, region by region.
  const std::set<std::string> inHostGuide = checkDocument("docs/host-guide.md");
  for (const char* file : {"host/run_module.cpp", "host/session_calls.cpp"}) {
    for (const std::string& name : regionsOf(file)) {
      EXPECT_EQ(inHostGuide.count(name), 1u) << name << " is marked but not shown in docs/host-guide.md";
    }
  }
  // Every region of the sources is shown in the examples' README.
  for (const char* file : {"upper_columns/upper_columns.c", "aggregate/aggregate_component.cpp",
                           "aggregate/aggregate_module.cpp", "interactive/interactive.c"}) {
    for (const std::string& name : regionsOf(file)) {
      EXPECT_EQ(inReadme.count(name), 1u) << name << " is marked but not shown in examples/README.md";
    }
  }
}

}  // namespace
