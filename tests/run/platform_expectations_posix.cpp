// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "platform_expectations.h"

namespace vorn::test {

LoaderReasons loaderReasons() {
  return {"undefined symbol: vorn_test_symbol_nobody_defines", "invalid ELF header", "executable",
          "/bin/true", "No such file or directory"};
}

}  // namespace vorn::test
