// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the platform's loader looks like to a run (platform_expectations_posix.cpp,
// platform_expectations_win32.cpp): the tests check the loader's codes on Windows, whose texts
// wine words otherwise than Windows does.
#pragma once

#include <string>

namespace vorn::test {

struct LoaderReasons {
  std::string undefinedSymbol;  // a library that needs a symbol nobody defines
  std::string notALibrary;      // a text file
  std::string executable;       // a program, not a library
  std::string executablePath;   // of such a program
  std::string missing;          // a path where nothing is
};
LoaderReasons loaderReasons();

}  // namespace vorn::test
