// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Setting and removing a variable of this process's environment, the platform's way
// (environment_variable_posix.cpp: setenv; environment_variable_win32.cpp: _putenv_s).
#pragma once

#include <string>

namespace vorn::test {

void setEnvironmentVariable(const std::string& name, const std::string& value);
void unsetEnvironmentVariable(const std::string& name);

}  // namespace vorn::test
