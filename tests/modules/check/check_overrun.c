// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fault: vorn_component_getDataModel ends its text with a C terminator whether or not the capacity
// has room for it, so a buffer of exactly the text's size gets one byte written past its end.

#include "check_module.h"

static uint32_t overrunGetDataModel(void* handle, int32_t which, char* buffer, uint32_t capacity,
                                    uint32_t* size, int32_t* status) {
  const uint32_t result = cmGetDataModel(handle, which, buffer, capacity, size, status);
  if (result == VORN_RESULT_OK) buffer[*size] = '\0';
  return result;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_component_getDataModel = overrunGetDataModel;
  return &api;
}
