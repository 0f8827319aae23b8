// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fault: vorn_component_cancelExecution answers 0 and does nothing, so an execution goes on reading
// its input for as long as there is any.

#include "check_module.h"

static uint32_t ignoringCancelExecution(void* handle, int32_t* status) {
  (void)handle;
  (void)status;
  return VORN_RESULT_OK;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_component_cancelExecution = ignoringCancelExecution;
  return &api;
}
