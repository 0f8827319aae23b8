// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fault: when a vorn_component_bulkFetch fills its block, it reads one more input row to see whether
// the input goes on, and that row is lost. The output depends on the count the host asks for.

#include "check_module.h"

static uint32_t countBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                               uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  const uint32_t result = cmBulkFetch(handle, count, values, lengths, valuesPerRow, rows, status);
  if (result == VORN_RESULT_OK && *rows > 0 && *rows == count / *valuesPerRow) {
    (void)cmNextRow((CmComponent*)handle);
  }
  return result;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_component_bulkFetch = countBulkFetch;
  return &api;
}
