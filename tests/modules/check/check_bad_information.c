// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fault: the module information's root element is never closed, so the text is not XML.

#include "check_module.h"

static uint32_t badGetModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) {
  (void)status;
  return cmAnswer(
      "<ModuleInformation name=\"check-module\" version=\"1.0\"><Description>Passes its input "
      "through unchanged.</Description>",
      buffer, capacity, size);
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_getModuleInformation = badGetModuleInformation;
  return &api;
}
