// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote_program.h"

#include <stdlib.h>

#include <optional>
#include <utility>

#include "vorn/host/session_error.h"

namespace vorn {
namespace {

// Settles which file is started as the remote, or raises an error that lists the places tried.
// standard() gathers the default places and PATH, and find() then picks one of three ways: the
// default places for an empty request, the request itself, unchecked, when it names a path, and
// the PATH folders for a bare name. Both searches return the first executable hit.
[[noreturn]] void notFound(const std::string& text) {
  throw SessionError::notStarted(text, std::nullopt, std::nullopt);
}

}  // namespace

RemoteProgram RemoteProgram::standard() {
  // The order of the pushes is the order of preference in findDefault().
  std::vector<Place> places;
  const std::string folder = executableFolder();
  if (!folder.empty()) places.push_back({folder + kProgramName, "beside the running executable"});
#ifdef VORN_REMOTE_INSTALLED_PATH
  places.push_back({VORN_REMOTE_INSTALLED_PATH, "installed"});
#endif
#ifdef VORN_REMOTE_BUILD_PATH
  places.push_back({VORN_REMOTE_BUILD_PATH, "in the build tree"});
#endif
  const char* searchPath = ::getenv("PATH");
  // getenv gives null when PATH is unset, and a std::string must not be built from null.
  return RemoteProgram(std::move(places), searchPath != nullptr ? searchPath : "");
}

RemoteProgram::RemoteProgram(std::vector<Place> places, std::string searchPath)
    : places_(std::move(places)), searchPath_(std::move(searchPath)) {}

std::string RemoteProgram::find(const std::string& requested) const {
  if (requested.empty()) return findDefault();
  if (namesPath(requested)) return requested;
  return findInSearchPath(requested);
}

std::string RemoteProgram::findDefault() const {
  std::string looked;
  for (const Place& place : places_) {
    // A relative place would depend on the working directory.
    if (!isAbsolute(place.path)) continue;
    if (isExecutable(place.path)) return place.path;
    // Relative places were skipped above, so the error lists just the ones really tested.
    looked += (looked.empty() ? "" : ", ") + ("\"" + place.path + "\" (" + place.what + ")");
  }
  notFound(std::string("no ") + kProgramName + " program found; looked for " +
           (looked.empty() ? std::string("nothing") : looked) +
           "; the working directory is never searched: name the program in SessionOptions::remotePath");
}

std::string RemoteProgram::findInSearchPath(const std::string& name) const {
  std::string looked;
  size_t start = 0;
  for (;;) {
    // With ':' as separator, "/usr/bin::/bin" gives "/usr/bin" (start 0, end 8), an empty entry
    // (start 9, end 9) that is skipped, then "/bin" (start 10, no end).
    const size_t end = searchPath_.find(kListSeparator, start);
    const std::string folder =
        searchPath_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry and a relative one both mean a folder of the working directory.
    if (isAbsolute(folder)) {
      // candidates() reads the folder's last character, so it relies on the test above to keep
      // empty entries out.
      for (const std::string& path : candidates(folder, name)) {
        if (isExecutable(path)) return path;
      }
      looked += (looked.empty() ? "\"" : ", \"") + folder + "\"";
    }
    // Tested after the search, so that the last entry, which no separator follows, is still looked
    // at.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  notFound("no program \"" + name + "\" found in PATH; looked in " +
           (looked.empty() ? std::string("no absolute folder") : looked) +
           "; the working directory is never searched");
}

}  // namespace vorn
