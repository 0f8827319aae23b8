// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <stdlib.h>

#include "support/environment_variable.h"

namespace vorn::test {

void setEnvironmentVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvironmentVariable(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace vorn::test
