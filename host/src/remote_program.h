// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RemoteProgram: where a session finds the VornRemote program it starts. A path the application
// names (one with a '/') is used as it is; a bare name is looked up in PATH, in its absolute folders
// only; with no name, the program beside the running executable is taken, else the installed one,
// else the one of the build tree the library came from. The working directory is never searched:
// a program planted there must not run in the host's stead. When nothing is found, the error lists
// every place looked at.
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

  std::vector<Place> places_;
  std::string searchPath_;
};

}  // namespace vorn
