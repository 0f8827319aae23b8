// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fault: every vorn_component_beginExecution keeps 1 KiB that nothing ever releases. The blocks
// stay reachable from a module-wide list, so the heap grows without a leak checker calling it lost.

#include <stdlib.h>

#include "check_module.h"

typedef struct LeakBlock {
  struct LeakBlock* next;
  char bytes[1024];
} LeakBlock;

static LeakBlock* kept;

static uint32_t leakBeginExecution(void* handle, VornIterator* iterator, VornProgress* progress,
                                   int32_t* status) {
  LeakBlock* block = (LeakBlock*)malloc(sizeof *block);
  if (block != NULL) {
    block->next = kept;
    block->bytes[0] = 1;
    kept = block;
  }
  return cmBeginExecution(handle, iterator, progress, status);
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_component_beginExecution = leakBeginExecution;
  return &api;
}
