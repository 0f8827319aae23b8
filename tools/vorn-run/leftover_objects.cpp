// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The naming of the objects, the same everywhere; what --cleanup finds to remove is the platform's
// (leftover_objects_posix.cpp, leftover_objects_win32.cpp).

#include "vorn-run/leftover_objects.h"

#include <cctype>

namespace vorn {
namespace {

// Finds shared objects by their names and removes those that nothing appears to use. removeUnused
// first lists the candidates in the folder, then has inUse collect inodes and command line words
// from the process file system, and last checks each candidate against both before unlinking it.
// The order matters, since usage is collected after the candidate list is complete. Failures to
// read a folder or to remove a name leave as RunError.
constexpr size_t kHexDigits = 32;

}  // namespace

std::string LeftoverObjects::baseNameOf(const std::string& objectName) {
  std::string name = objectName;
  char separator = '.';
  if (name.rfind("sem.", 0) == 0) {
    name.erase(0, 4);
    separator = '_';
  }
  static const std::string kStart = "vorn-";
  const size_t length = kStart.size() + kHexDigits;
  if (name.rfind(kStart, 0) != 0 || name.size() <= length + 1 || name[length] != separator)
    return std::string();
  for (size_t i = kStart.size(); i < length; ++i) {
    const char c = name[i];
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return std::string();
  }
  return name.substr(0, length);
}

}  // namespace vorn
