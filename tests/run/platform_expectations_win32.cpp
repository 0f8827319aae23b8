// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "platform_expectations.h"

namespace vorn::test {

// ERROR_MOD_NOT_FOUND (126) for a library whose own imports are missing, ERROR_BAD_EXE_FORMAT
// (193) for a text file; a program loads as a library, without the entry. A missing path is the
// host's own finding (the C runtime's words), before any loader.
LoaderReasons loaderReasons() {
  return {"(error 126)", "(error 193)", "no entry symbol vorn_module_entry", VORN_REMOTE_PATH,
          "No such file or directory"};
}

}  // namespace vorn::test
