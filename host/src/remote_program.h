// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RemoteProgram: where a session finds the VornRemote program it starts. A path the application
// names (one with a '/', or on Windows a '\' or a drive) is used as it is; a bare name is looked up
// in PATH, in its absolute folders only (on Windows also with ".exe" added to a name without an
// extension); with no name, the program beside the running executable is taken, else the installed
// one, else the one of the build tree the library came from. The working directory is never
// searched: a program planted there must not run in the host's stead. When nothing is found, the
// error lists every place looked at. The file-system rules are the platform's
// (remote_program_posix.cpp, remote_program_win32.cpp).
#pragma once

#include <string>
#include <vector>

namespace vorn {

class RemoteProgram {
 public:
  // One place looked at when the application names no program.
  struct Place {
    std::string path;
    std::string what;  // "beside the running executable", said in the error
  };

  // The places of this build, in order, and PATH from the environment.
  static RemoteProgram standard();
  RemoteProgram(std::vector<Place> places, std::string searchPath);

  // The program to start for `requested` (SessionOptions::remotePath). Raises SessionError
  // (Crashed, as for a program that cannot be started) naming the places looked at.
  std::string find(const std::string& requested) const;

 private:
  std::string findDefault() const;
  std::string findInSearchPath(const std::string& name) const;

  // The platform's rules.
  static const char kProgramName[];  // "VornRemote", "VornRemote.exe"
  static const char kListSeparator;  // between PATH's folders
  // Whether `requested` names a path rather than a bare program name.
  static bool namesPath(const std::string& requested);
  static bool isAbsolute(const std::string& path);
  static bool isExecutable(const std::string& path);
  // The running executable's folder, ending in a separator; empty when unknown.
  static std::string executableFolder();
  // The files a bare `name` may be in `folder` (absolute), in the order tried.
  static std::vector<std::string> candidates(const std::string& folder, const std::string& name);

  std::vector<Place> places_;
  std::string searchPath_;
};

}  // namespace vorn
