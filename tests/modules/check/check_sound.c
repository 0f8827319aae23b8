// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The sound module as it is: vorn-check passes it at every level.

#include "check_module.h"

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  return cmEntry(runtime, &api);
}
