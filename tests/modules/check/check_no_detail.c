// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fault: vorn_component_getDataModel before a configuration fails, as it should, but leaves no
// error detail that says why.

#include "check_module.h"

static uint32_t silentGetDataModel(void* handle, int32_t which, char* buffer, uint32_t capacity,
                                   uint32_t* size, int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  const uint32_t result = cmGetDataModel(handle, which, buffer, capacity, size, status);
  if (!component->configured) component->detail[0] = '\0';
  return result;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_component_getDataModel = silentGetDataModel;
  return &api;
}
