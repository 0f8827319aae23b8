// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <stdlib.h>

#include "support/environment_variable.h"

namespace vorn::test {

void setEnvironmentVariable(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable.
void unsetEnvironmentVariable(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace vorn::test
