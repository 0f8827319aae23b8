// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include "remote_program.h"

namespace vorn {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

const char RemoteProgram::kProgramName[] = "VornRemote.exe";
const char RemoteProgram::kListSeparator = ';';

bool RemoteProgram::namesPath(const std::string& requested) {
  return requested.find_first_of("\\/:") != std::string::npos;
}

// "C:\..." and "\\server\share\..." only: "\folder" hangs on the current drive and "C:folder" on
// that drive's working directory.
bool RemoteProgram::isAbsolute(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2])) return true;
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

bool RemoteProgram::isExecutable(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string RemoteProgram::executableFolder() {
  std::string self(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return {};
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);  // cut short: try a larger buffer
  }
  const size_t last = self.find_last_of("\\/");
  if (last == std::string::npos) return {};
  self.resize(last + 1);
  return self;
}

std::vector<std::string> RemoteProgram::candidates(const std::string& folder, const std::string& name) {
  const std::string path = folder + (isSeparator(folder.back()) ? "" : "\\") + name;
  // A name without an extension is tried as a program too, as the command interpreter would.
  if (name.find('.') == std::string::npos) return {path, path + ".exe"};
  return {path};
}

}  // namespace vorn
