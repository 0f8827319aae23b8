// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check_module.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Passes a host's rows through unchanged behind a table of C functions. The entry fills that table
// and keeps the runtime, initialise keeps the host, and configure fetches the data model and takes
// the row width from it. An execution then pulls rows lazily from the host's iterator, either in
// blocks or one at a time; both ways share the same steps for advancing and copying. The calls
// must come in that order, and fetching works between beginExecution and endExecution. Each
// component holds its own state, while the runtime and host pointers are shared by the whole
// module.
const VornRuntime* cmRuntime;
VornHost* cmHost;

static const char kModuleInformation[] =
    "<ModuleInformation name=\"check-module\" version=\"1.0\">"
    "<Description>Passes its input through unchanged.</Description>"
    "<Interaction supported=\"false\"/>"
    "</ModuleInformation>";

enum { kFirstCapacity = 1024, kFetchAttempts = 4, kProgressEvery = 100 };

// A longer detail is cut to 255 characters plus the terminator. Passing it through "%s" keeps a
// percent sign in the text literal.
uint32_t cmFail(CmComponent* component, uint32_t result, const char* detail) {
  snprintf(component->detail, sizeof component->detail, "%s", detail);
  return result;
}

// The size is set before the check, so a caller whose buffer was too small learns what to
// allocate. The terminator is neither counted nor copied: "abc" reports 3 and fits a capacity of
// 3. An empty text succeeds even with a null buffer.
uint32_t cmAnswer(const char* text, char* buffer, uint32_t capacity, uint32_t* size) {
  const uint32_t length = (uint32_t)strlen(text);
  *size = length;
  if (length > capacity || (length > 0 && buffer == NULL)) return VORN_RESULT_BUFFER_TOO_SMALL;
  if (length > 0) memcpy(buffer, text, length);
  return VORN_RESULT_OK;
}

// Null entries are allowed, and each freed entry is reset to null, so calling this twice on one
// array does not free a block twice.
void cmFreeValues(unsigned char** values, uint32_t count) {
  uint32_t i;
  for (i = 0; i < count; ++i) {
    free(values[i]);
    values[i] = NULL;
  }
}

// A host text, asked again with the size the host needs when it did not fit.
static uint32_t cmFetchText(VornBufferServiceFn service, int32_t handle, char** text) {
  uint32_t capacity = kFirstCapacity;
  int attempt;
  *text = NULL;
  for (attempt = 0; attempt < kFetchAttempts; ++attempt) {
    uint32_t size = 0;
    int32_t status = 0;
    // The extra byte is for the terminator and is not part of the capacity told to the service.
    char* buffer = (char*)malloc((size_t)capacity + 1);
    uint32_t result;
    if (buffer == NULL) return CM_RESULT_NO_MEMORY;
    result = service(handle, buffer, capacity, &size, &status);
    if (result == VORN_RESULT_OK && size <= capacity) {
      buffer[size] = '\0';
      *text = buffer;
      return VORN_RESULT_OK;
    }
    free(buffer);
    if (result != VORN_RESULT_OK && result != VORN_RESULT_BUFFER_TOO_SMALL) return result;
    // A retry needs a larger size than the one just offered, otherwise it would repeat the same
    // call. With 1024 offered and 3000 reported, the next attempt offers 3000. UINT32_MAX is
    // refused, and the attempt limit ends the loop if the text keeps growing.
    if (size <= capacity || size == UINT32_MAX) return CM_RESULT_HOST_SERVICE;
    capacity = size;
  }
  return CM_RESULT_HOST_SERVICE;
}

// Frees the values but keeps the array for the next row. It relies on width still being the one
// the array was allocated for.
static void cmForgetRow(CmComponent* component) {
  if (component->row != NULL) cmFreeValues(component->row, component->width);
  component->rowCurrent = 0;
}

static void cmForgetConfiguration(CmComponent* component) {
  // Must come before the array is freed and width is zeroed, since it needs both to find the
  // values.
  cmForgetRow(component);
  free(component->row);
  free(component->rowLengths);
  free(component->model);
  component->row = NULL;
  component->rowLengths = NULL;
  component->model = NULL;
  component->width = 0;
  component->configured = 0;
}

static uint32_t cmInitialise(VornHost* host, int32_t* status) {
  (void)status;
  cmHost = host;
  return VORN_RESULT_OK;
}

uint32_t cmGetModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) {
  (void)status;
  return cmAnswer(kModuleInformation, buffer, capacity, size);
}

static uint32_t cmCreateComponent(VornContext* context, const char* text, void** handle, int32_t* status) {
  // Zeroed memory is the valid starting state: not configured, no iterator, no row and an empty
  // detail.
  CmComponent* component = (CmComponent*)calloc(1, sizeof *component);
  (void)text;
  (void)status;
  if (component == NULL) return CM_RESULT_NO_MEMORY;
  component->context = context;
  atomic_init(&component->cancelled, 0);
  *handle = component;
  return VORN_RESULT_OK;
}

static uint32_t cmConfigure(void* handle, int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  char* parameters = NULL;
  VornXML model = NULL;
  uint32_t result;
  (void)status;
  // The old configuration goes first, so a configure that fails leaves the component unconfigured
  // rather than with the previous model.
  cmForgetConfiguration(component);
  component->detail[0] = '\0';
  if (cmHost == NULL) return cmFail(component, CM_RESULT_OUT_OF_ORDER, "configure before vorn_initialise");
  result = cmFetchText(component->context->GetParameters, component->context->handle, &parameters);
  // The parameters are not used, but failing to get them still fails configure. The pointer is
  // null after a failure, which free accepts.
  free(parameters);
  if (result != VORN_RESULT_OK) {
    snprintf(component->detail, sizeof component->detail, "GetParameters failed with result %lu",
             (unsigned long)result);
    return CM_RESULT_HOST_SERVICE;
  }
  result = cmFetchText(component->context->GetDataModel, component->context->handle, &component->model);
  if (result != VORN_RESULT_OK) {
    snprintf(component->detail, sizeof component->detail, "GetDataModel failed with result %lu",
             (unsigned long)result);
    return CM_RESULT_HOST_SERVICE;
  }
  if (cmHost->LoadXMLFromContents(cmHost->handle, component->model, &model) != 0 || model == NULL ||
      !cmRuntime->xmlIsValid(model) || strcmp(cmRuntime->xmlRootName(model), "DataModel") != 0) {
    cmRuntime->xmlRelease(model);
    cmForgetConfiguration(component);
    return cmFail(component, CM_RESULT_HOST_SERVICE, "the input data model is not a <DataModel> document");
  }
  component->width = cmRuntime->xmlCount(model, "Column");
  cmRuntime->xmlRelease(model);
  // One spare element keeps the request above zero bytes for a model without columns, where calloc
  // could return null and look like exhausted memory. The zeroing matters too, because
  // cmFreeValues frees every entry.
  component->row = (unsigned char**)calloc(component->width + 1, sizeof *component->row);
  component->rowLengths = (uint32_t*)calloc(component->width + 1, sizeof *component->rowLengths);
  if (component->row == NULL || component->rowLengths == NULL) {
    cmForgetConfiguration(component);
    return cmFail(component, CM_RESULT_NO_MEMORY, "out of memory");
  }
  component->configured = 1;
  return VORN_RESULT_OK;
}

uint32_t cmGetDataModel(void* handle, int32_t which, char* buffer, uint32_t capacity, uint32_t* size,
                        int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  (void)status;
  if (which != 0) return VORN_RESULT_NOT_PROVIDED;
  if (!component->configured) {
    return cmFail(component, CM_RESULT_OUT_OF_ORDER, "the output data model is known once configured");
  }
  return cmAnswer(component->model, buffer, capacity, size);
}

uint32_t cmBeginExecution(void* handle, VornIterator* iterator, VornProgress* progress, int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  (void)status;
  if (!component->configured) {
    return cmFail(component, CM_RESULT_OUT_OF_ORDER, "beginExecution before a successful configure");
  }
  // Drops a row left from an earlier execution. The cancelled flag is not reset here, so a
  // cancellation that arrived before this call still stops the first row.
  cmForgetRow(component);
  component->iterator = iterator;
  component->progress = progress;
  component->inputEnded = 0;
  component->rowsDone = 0;
  return VORN_RESULT_OK;
}

int cmNextRow(CmComponent* component) {
  int32_t status = 0;
  if (component->inputEnded) return 0;
  // The flag is tested before Next, so a cancelled execution takes no further row from the host. A
  // cancellation and any result other than OK both set inputEnded, after which the iterator is not
  // asked again.
  if (atomic_load(&component->cancelled) ||
      component->iterator->Next(component->iterator->handle, &status) != VORN_RESULT_OK) {
    component->inputEnded = 1;
    return 0;
  }
  component->rowsDone += 1;
  // Reports after rows 100, 200 and so on, with texts such as "100/?". The answer to the report is
  // not used.
  if (component->rowsDone % kProgressEvery == 0) {
    char text[32];
    snprintf(text, sizeof text, "%lu/?", (unsigned long)component->rowsDone);
    component->progress->Report(component->progress->handle, text, (uint32_t)strlen(text), &status);
  }
  return 1;
}

int cmCopyRow(CmComponent* component, unsigned char** values, uint32_t* lengths) {
  uint32_t column;
  for (column = 0; column < component->width; ++column) {
    const unsigned char* value = NULL;
    uint32_t length = 0;
    component->iterator->GetValue(component->iterator->handle, column, &value, &length);
    values[column] = NULL;
    lengths[column] = length;
    if (value == NULL) continue;
    // An empty value gets a one-byte block, so it stays distinct from a null value, which is
    // stored as a null pointer.
    values[column] = (unsigned char*)malloc(length > 0 ? length : 1);
    if (values[column] == NULL) {
      // Frees the columns before this one: a failure at column 2 releases 0 and 1, and entry 2 is
      // already null.
      cmFreeValues(values, column);
      return 0;
    }
    if (length > 0) memcpy(values[column], value, length);
  }
  return 1;
}

uint32_t cmBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                     uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  const uint32_t width = component->width;
  uint32_t written = 0;
  (void)status;
  *valuesPerRow = width;
  *rows = 0;
  if (component->iterator == NULL) {
    return cmFail(component, CM_RESULT_OUT_OF_ORDER, "bulkFetch outside an execution");
  }
  // The count is in values, not rows, so a block smaller than one row could never make progress.
  if (width > 0 && count < width) {
    snprintf(component->detail, sizeof component->detail, "a block of %lu values cannot hold one row of %lu",
             (unsigned long)count, (unsigned long)width);
    return VORN_RESULT_ONE_ROW_PER_FETCH;
  }
  // With a width of 3 and a count of 10, at most 3 rows are written. Room is tested before
  // cmNextRow, because a row taken from the iterator with no place in the block would be lost.
  // Zero rows with an OK result means that the input ended or was cancelled, or that there are no
  // columns.
  while (width > 0 && written < count / width && cmNextRow(component)) {
    if (!cmCopyRow(component, values + (size_t)written * width, lengths + (size_t)written * width)) {
      // Releases the complete rows; cmCopyRow has already released the partial one. The row count
      // is still 0, so the caller is told of no values.
      cmFreeValues(values, written * width);
      return cmFail(component, CM_RESULT_NO_MEMORY, "out of memory while copying a row");
    }
    ++written;
  }
  *rows = written;
  return VORN_RESULT_OK;
}

static uint32_t cmNextRecord(void* handle, int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  (void)status;
  if (component->iterator == NULL) {
    return cmFail(component, CM_RESULT_OUT_OF_ORDER, "nextRecord outside an execution");
  }
  // Frees the previous row's values, so pointers handed out by cmGetRecordValue end here. With
  // rowCurrent now 0, no row is readable if the steps below fail.
  cmForgetRow(component);
  if (!cmNextRow(component)) return VORN_RESULT_NO_ROW;
  if (!cmCopyRow(component, component->row, component->rowLengths)) {
    return cmFail(component, CM_RESULT_NO_MEMORY, "out of memory while copying a row");
  }
  component->rowCurrent = 1;
  return VORN_RESULT_OK;
}

static uint32_t cmGetRecordValue(void* handle, uint32_t column, const unsigned char** value, uint32_t* length,
                                 int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  (void)status;
  *value = NULL;
  *length = 0;
  // On success the caller gets a pointer into the component's own copy, not a new block to free.
  if (!component->rowCurrent || column >= component->width) {
    return cmFail(component, CM_RESULT_OUT_OF_ORDER,
                  "getRecordValue without a current row or past the last column");
  }
  *value = component->row[column];
  *length = component->rowLengths[column];
  return VORN_RESULT_OK;
}

static uint32_t cmEndExecution(void* handle, int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  (void)status;
  cmForgetRow(component);
  component->iterator = NULL;
  component->progress = NULL;
  // Clearing the flag here lets the next execution start uncancelled.
  atomic_store(&component->cancelled, 0);
  return VORN_RESULT_OK;
}

// The program's second thread, possibly during another operation: only the flag.
static uint32_t cmCancelExecution(void* handle, int32_t* status) {
  (void)status;
  // The store is atomic because cmNextRow may read the flag on another thread; it takes effect
  // before the next row, not during a running Next.
  atomic_store(&((CmComponent*)handle)->cancelled, 1);
  return VORN_RESULT_OK;
}

static uint32_t cmGetErrorDetail(void* handle, char* buffer, uint32_t capacity, uint32_t* size,
                                 int32_t* status) {
  (void)status;
  // The detail stays until another failure overwrites it or configure clears it, so after a
  // success it may still describe an earlier failure.
  return cmAnswer(((CmComponent*)handle)->detail, buffer, capacity, size);
}

static uint32_t cmDestroyComponent(void* handle, int32_t* status) {
  CmComponent* component = (CmComponent*)handle;
  (void)status;
  cmForgetConfiguration(component);
  free(component);
  return VORN_RESULT_OK;
}

const VornModuleApi* cmEntry(const VornRuntime* runtime, VornModuleApi* api) {
  // A runtime structure smaller than this build's would lack fields, so it is refused; a larger
  // one with the same ABI version is accepted.
  if (runtime == NULL || runtime->abiVersion != VORN_ABI_VERSION ||
      runtime->structSize < sizeof(VornRuntime)) {
    return NULL;
  }
  cmRuntime = runtime;
  // Operations not assigned below stay null. The caller owns the table and may replace entries
  // after this returns.
  memset(api, 0, sizeof *api);
  api->abiVersion = VORN_ABI_VERSION;
  api->structSize = sizeof(VornModuleApi);
  api->vorn_initialise = cmInitialise;
  api->vorn_getModuleInformation = cmGetModuleInformation;
  api->vorn_create_component = cmCreateComponent;
  api->vorn_component_configure = cmConfigure;
  api->vorn_component_getDataModel = cmGetDataModel;
  api->vorn_component_beginExecution = cmBeginExecution;
  api->vorn_component_endExecution = cmEndExecution;
  api->vorn_component_cancelExecution = cmCancelExecution;
  api->vorn_component_nextRecord = cmNextRecord;
  api->vorn_component_getRecordValue = cmGetRecordValue;
  api->vorn_component_bulkFetch = cmBulkFetch;
  api->vorn_component_getErrorDetail = cmGetErrorDetail;
  api->vorn_destroy_component = cmDestroyComponent;
  return api;
}
