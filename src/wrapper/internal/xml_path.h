// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// XmlPath: the parsed form of an XML runtime path ("a/b[2]/c"). Parsing validates every step, so the
// document code only walks well-formed steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::internal {

class XmlPath {
 public:
  struct Step {
    std::string name;
    uint32_t index = 0;
    bool indexed = false;
  };

  // Parses `text`: steps separated by "/", each an XML name optionally followed by "[digits]".
  // Returns false for null, an empty step, a bad name, a bad or overflowing index, or trailing text.
  // The empty path parses to no steps (the root).
  bool parse(const char* text);

  const std::vector<Step>& steps() const { return steps_; }

  // A simplified XML name: starts with a letter, "_", ":" or a non-ASCII byte, goes on with those,
  // digits, "-" and ".".
  static bool isName(const char* text, size_t length);

 private:
  std::vector<Step> steps_;
};

}  // namespace vorn::internal
