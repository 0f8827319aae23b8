// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fault: vorn_component_beginExecution asks GetHostInformation from a thread of its own, which may
// not use the main channel's services; the module ignores the refusal and goes on.

#include <pthread.h>

#include "check_module.h"

static void* askFromWorker(void* argument) {
  char buffer[256];
  uint32_t size = 0;
  int32_t status = 0;
  (void)argument;
  (void)cmHost->GetHostInformation(cmHost->handle, buffer, sizeof buffer, &size, &status);
  return NULL;
}

static uint32_t workerBeginExecution(void* handle, VornIterator* iterator, VornProgress* progress,
                                     int32_t* status) {
  pthread_t worker;
  if (pthread_create(&worker, NULL, askFromWorker, NULL) == 0) pthread_join(worker, NULL);
  return cmBeginExecution(handle, iterator, progress, status);
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  api.vorn_component_beginExecution = workerBeginExecution;
  return &api;
}
