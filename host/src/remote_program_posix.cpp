// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "remote_program.h"

namespace vorn {

// Supplies the POSIX file-system rules that RemoteProgram's searches in remote_program.cpp call.
const char RemoteProgram::kProgramName[] = "VornRemote";
const char RemoteProgram::kListSeparator = ':';

bool RemoteProgram::namesPath(const std::string& requested) {
  return requested.find('/') != std::string::npos;
}

// A relative place would depend on the working directory.
bool RemoteProgram::isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The regular-file test is needed because a directory with search permission also passes X_OK;
// stat follows symbolic links, so a link to a program counts.
bool RemoteProgram::isExecutable(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string RemoteProgram::executableFolder() {
  char self[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the length n.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string folder(self, static_cast<size_t>(n));
  // Keeps the slash, as standard() appends the program name directly: "/opt/app/host" becomes
  // "/opt/app/".
  folder.resize(folder.rfind('/') + 1);
  return folder;
}

std::vector<std::string> RemoteProgram::candidates(const std::string& folder, const std::string& name) {
  return {folder + (folder.back() == '/' ? "" : "/") + name};
}

}  // namespace vorn
