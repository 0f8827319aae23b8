/* Copyright (c) VornRemote developers. Licensed under the MIT license. */
/*
 * The smallest useful module in C: one output record, "hello" in the column "greeting", whatever
 * the input. It provides the operations a run needs and nothing more.
 */
#include <stdlib.h>
#include <string.h>

#include <vorn/module.h>

static int component; /* one component at a time is all this module needs */
static int delivered;

static uint32_t grInitialise(VornHost* host, int32_t* status) {
  (void)host;
  (void)status;
  return VORN_RESULT_OK;
}

static uint32_t grCreate(VornContext* context, const char* text, void** handle, int32_t* status) {
  (void)context;
  (void)text;
  (void)status;
  *handle = &component;
  return VORN_RESULT_OK;
}

static uint32_t grOk(void* handle, int32_t* status) {
  (void)handle;
  (void)status;
  return VORN_RESULT_OK;
}

static uint32_t grGetDataModel(void* handle, int32_t which, char* buffer, uint32_t capacity, uint32_t* size,
                               int32_t* status) {
  static const char kModel[] = "<DataModel><Column name=\"greeting\"/></DataModel>";
  (void)handle;
  (void)status;
  if (which != 0) return VORN_RESULT_NOT_PROVIDED;
  *size = (uint32_t)(sizeof kModel - 1);
  if (capacity < *size) return VORN_RESULT_BUFFER_TOO_SMALL;
  memcpy(buffer, kModel, *size);
  return VORN_RESULT_OK;
}

static uint32_t grBegin(void* handle, VornIterator* iterator, VornProgress* progress, int32_t* status) {
  (void)handle;
  (void)iterator;
  (void)progress;
  (void)status;
  delivered = 0;
  return VORN_RESULT_OK;
}

static uint32_t grBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                            uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  (void)handle;
  (void)status;
  *valuesPerRow = 1;
  *rows = 0;
  if (delivered || count < 1) return VORN_RESULT_OK;
  values[0] = (unsigned char*)malloc(5); /* the program frees it */
  if (values[0] == NULL) return 100;
  memcpy(values[0], "hello", 5);
  lengths[0] = 5;
  *rows = 1;
  delivered = 1;
  return VORN_RESULT_OK;
}

static const VornModuleApi kApi = {
    .abiVersion = VORN_ABI_VERSION,
    .structSize = sizeof(VornModuleApi),
    .vorn_initialise = grInitialise,
    .vorn_create_component = grCreate,
    .vorn_component_configure = grOk,
    .vorn_component_getDataModel = grGetDataModel,
    .vorn_component_beginExecution = grBegin,
    .vorn_component_endExecution = grOk,
    .vorn_component_bulkFetch = grBulkFetch,
    .vorn_destroy_component = grOk,
};

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  (void)runtime;
  return &kApi;
}
