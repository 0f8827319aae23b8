// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Not a fault: the sound module that also reports its progress count at the end of every
// vorn_component_bulkFetch, as a module pacing its reports by the clock does on a slower run. Its
// output is the sound module's; only the number of progress reports and their counts differ.

#include <stdio.h>
#include <string.h>

#include "check_module.h"

static uint32_t chattyBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                                uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  const uint32_t result = cmBulkFetch(handle, count, values, lengths, valuesPerRow, rows, status);
  if (result == VORN_RESULT_OK && component->progress != NULL) {
    char text[32];
    int32_t reportStatus = 0;
    snprintf(text, sizeof text, "%lu/?", (unsigned long)component->rowsDone);
    component->progress->Report(component->progress->handle, text, (uint32_t)strlen(text), &reportStatus);
  }
  return result;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_component_bulkFetch = chattyBulkFetch;
  return &api;
}
