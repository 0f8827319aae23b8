// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fault: a row holding the value "boom" makes vorn_component_bulkFetch die of SIGSEGV (with the
// default action, which a sanitizer's handler would otherwise turn into an exit) once it has copied
// that row out: on that row alone, however deep in the input it lies.

#include <signal.h>
#include <stddef.h>
#include <string.h>

#include "check_module.h"

static uint32_t crashingBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                                  uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  const uint32_t result = cmBulkFetch(handle, count, values, lengths, valuesPerRow, rows, status);
  if (result != VORN_RESULT_OK) return result;
  const uint64_t n = (uint64_t)*valuesPerRow * *rows;
  for (uint64_t i = 0; i < n && i < count; ++i) {
    if (values[i] != NULL && lengths[i] == 4 && memcmp(values[i], "boom", 4) == 0) {
      signal(SIGSEGV, SIG_DFL);
      raise(SIGSEGV);
    }
  }
  return result;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_component_bulkFetch = crashingBulkFetch;
  return &api;
}
