// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fault: an input without a single row makes vorn_component_bulkFetch read the "first row" that
// is not there: a null pointer is written through, and the process dies of SIGSEGV.

#include <stddef.h>

#include "check_module.h"

static uint32_t crashingBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                                  uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  const uint32_t result = cmBulkFetch(handle, count, values, lengths, valuesPerRow, rows, status);
  if (result == VORN_RESULT_OK && component->inputEnded && component->rowsDone == 0 &&
      !atomic_load(&component->cancelled)) {
    volatile unsigned char* first = NULL;
    *first = 0;
  }
  return result;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_component_bulkFetch = crashingBulkFetch;
  return &api;
}
