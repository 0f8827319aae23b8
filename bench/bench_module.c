// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn_bench_module: the module behind the fast-path figures. It does as little as each figure
// allows, so that what is measured is the way through the program and the host, not the module:
//  - vorn_component_configure answers at once: the status-only call;
//  - vorn_component_getDataModel passes the host's own GetDataModel on: one nested service call;
//  - vorn_component_request takes any text (its bytes are not read: the large message toward the
//    remote) unless it starts with one of the commands below;
//  - vorn_component_getRequestReply answers with the block set by "fill" (the large message back);
//  - "pull" asks the host's GetDataModel for a text of a given size (the large message toward the
//    remote, whose call echoes only the command);
//  - vorn_component_bulkFetch delivers the table set by "table", each value a fresh malloc block.
// Commands (the start of a request's text):
//   "fill <bytes>"                      the request reply becomes that many bytes
//   "table <rows> <columns> <width>"    the output table: rows of values of <width> bytes
//   "read <columns>"                    reads the whole input with Next and GetValue of each column;
//                                       the request reply becomes "values=<n> bytes=<n>"
//   "pull <bytes>"                      GetDataModel into a buffer of that many bytes, kept from
//                                       pull to pull as a module keeps its buffers; answers 0 when
//                                       the host's text filled it exactly

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vorn/module.h>

enum { kMaxWidth = 4096, kMaxColumns = 4096, kMaxFill = 512 * 1024 * 1024 };

typedef struct BenchComponent {
  VornContext* context;
  VornIterator* iterator;
  char* reply;  // the request reply: a "fill" block or the outcome of "read"
  uint32_t replyLength;
  char* pulled;  // the buffer of "pull"
  uint32_t pulledCapacity;
  uint32_t rows;
  uint32_t columns;
  uint32_t width;
  uint32_t nextRow;
  unsigned char value[kMaxWidth];  // every output value's bytes
} BenchComponent;

static uint32_t benchInitialise(VornHost* host, int32_t* status) {
  (void)host;
  (void)status;
  return VORN_RESULT_OK;
}

static uint32_t benchAnswer(const char* bytes, uint32_t length, char* buffer, uint32_t capacity,
                            uint32_t* size) {
  *size = length;
  if (length > capacity) return VORN_RESULT_BUFFER_TOO_SMALL;
  if (length > 0) memcpy(buffer, bytes, length);
  return VORN_RESULT_OK;
}

static uint32_t benchGetModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) {
  static const char kInformation[] = "<ModuleInformation name=\"bench\" version=\"1\"/>";
  (void)status;
  return benchAnswer(kInformation, sizeof kInformation - 1, buffer, capacity, size);
}

static uint32_t benchCreateComponent(VornContext* context, const char* text, void** handle, int32_t* status) {
  BenchComponent* component = (BenchComponent*)calloc(1, sizeof *component);
  (void)text;
  (void)status;
  if (component == NULL) return 8;
  component->context = context;
  *handle = component;
  return VORN_RESULT_OK;
}

static uint32_t benchConfigure(void* handle, int32_t* status) {
  (void)handle;
  (void)status;
  return VORN_RESULT_OK;
}

static uint32_t benchGetDataModel(void* handle, int32_t which, char* buffer, uint32_t capacity,
                                  uint32_t* size, int32_t* status) {
  BenchComponent* component = (BenchComponent*)handle;
  VornContext* context = component->context;
  (void)which;
  return context->GetDataModel(context->handle, buffer, capacity, size, status);
}

static uint32_t benchBeginExecution(void* handle, VornIterator* iterator, VornProgress* progress,
                                    int32_t* status) {
  BenchComponent* component = (BenchComponent*)handle;
  (void)progress;
  (void)status;
  component->iterator = iterator;
  return VORN_RESULT_OK;
}

static uint32_t benchEndExecution(void* handle, int32_t* status) {
  (void)handle;
  (void)status;
  return VORN_RESULT_OK;
}

static void benchSetReply(BenchComponent* component, char* reply, uint32_t length) {
  free(component->reply);
  component->reply = reply;
  component->replyLength = length;
}

// "read": every value of the input through the iterator, as a module consuming its input would.
static uint32_t benchReadInput(BenchComponent* component, uint32_t columns) {
  VornIterator* iterator = component->iterator;
  uint64_t values = 0;
  uint64_t bytes = 0;
  int32_t status = 0;
  char* outcome = (char*)malloc(64);
  if (iterator == NULL || outcome == NULL) {
    free(outcome);
    return 103;
  }
  while (iterator->Next(iterator->handle, &status) == VORN_RESULT_OK) {
    for (uint32_t column = 0; column < columns; ++column) {
      const unsigned char* value = NULL;
      uint32_t length = 0;
      iterator->GetValue(iterator->handle, column, &value, &length);
      if (value != NULL) ++values;
      bytes += length;
    }
  }
  snprintf(outcome, 64, "values=%llu bytes=%llu", (unsigned long long)values, (unsigned long long)bytes);
  benchSetReply(component, outcome, (uint32_t)strlen(outcome));
  return VORN_RESULT_OK;
}

// "pull": one host text of `bytes` into the module's own buffer.
static uint32_t benchPull(BenchComponent* component, uint32_t bytes) {
  VornContext* context = component->context;
  uint32_t size = 0;
  int32_t status = 0;
  if (component->pulledCapacity < bytes) {
    char* grown = (char*)malloc(bytes == 0 ? 1 : bytes);
    if (grown == NULL) return 8;
    free(component->pulled);
    component->pulled = grown;
    component->pulledCapacity = bytes;
  }
  const uint32_t result = context->GetDataModel(context->handle, component->pulled, bytes, &size, &status);
  if (result != VORN_RESULT_OK) return result;
  return size == bytes ? VORN_RESULT_OK : 105;
}

static uint32_t benchRequest(void* handle, const char* text, uint32_t length, int32_t* status) {
  BenchComponent* component = (BenchComponent*)handle;
  unsigned long first = 0, second = 0, third = 0;
  (void)status;
  if (length >= 5 && strncmp(text, "fill ", 5) == 0) {
    if (sscanf(text + 5, "%lu", &first) != 1 || first > kMaxFill) return 104;
    char* block = (char*)malloc(first == 0 ? 1 : first);
    if (block == NULL) return 8;
    for (unsigned long i = 0; i < first; ++i) block[i] = (char)('a' + i % 26);
    benchSetReply(component, block, (uint32_t)first);
    return VORN_RESULT_OK;
  }
  if (length >= 6 && strncmp(text, "table ", 6) == 0) {
    if (sscanf(text + 6, "%lu %lu %lu", &first, &second, &third) != 3 || second == 0 ||
        second > kMaxColumns || third > kMaxWidth) {
      return 104;
    }
    component->rows = (uint32_t)first;
    component->columns = (uint32_t)second;
    component->width = (uint32_t)third;
    component->nextRow = 0;
    for (uint32_t i = 0; i < component->width; ++i) component->value[i] = (unsigned char)('A' + i % 26);
    return VORN_RESULT_OK;
  }
  if (length >= 5 && strncmp(text, "pull ", 5) == 0) {
    if (sscanf(text + 5, "%lu", &first) != 1 || first > kMaxFill) return 104;
    return benchPull(component, (uint32_t)first);
  }
  if (length >= 5 && strncmp(text, "read ", 5) == 0) {
    if (sscanf(text + 5, "%lu", &first) != 1 || first > kMaxColumns) return 104;
    return benchReadInput(component, (uint32_t)first);
  }
  return VORN_RESULT_OK;  // a large message: only its arrival counts
}

static uint32_t benchGetRequestReply(void* handle, char* buffer, uint32_t capacity, uint32_t* size,
                                     int32_t* status) {
  BenchComponent* component = (BenchComponent*)handle;
  (void)status;
  return benchAnswer(component->reply, component->replyLength, buffer, capacity, size);
}

static uint32_t benchBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                               uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  BenchComponent* component = (BenchComponent*)handle;
  const uint32_t columns = component->columns;
  uint32_t delivered = 0;
  (void)status;
  *valuesPerRow = columns;
  *rows = 0;
  if (columns == 0) return VORN_RESULT_OK;
  if (count < columns) return VORN_RESULT_ONE_ROW_PER_FETCH;
  delivered = count / columns;
  if (delivered > component->rows - component->nextRow) delivered = component->rows - component->nextRow;
  for (uint32_t i = 0; i < delivered * columns; ++i) {
    // The ABI hands the program a malloc block per value.
    values[i] = (unsigned char*)malloc(component->width == 0 ? 1 : component->width);
    if (values[i] == NULL) {
      for (uint32_t j = 0; j < i; ++j) free(values[j]);
      return 8;
    }
    memcpy(values[i], component->value, component->width);
    lengths[i] = component->width;
  }
  component->nextRow += delivered;
  *rows = delivered;
  return VORN_RESULT_OK;
}

static uint32_t benchDestroyComponent(void* handle, int32_t* status) {
  BenchComponent* component = (BenchComponent*)handle;
  (void)status;
  free(component->reply);
  free(component->pulled);
  free(component);
  return VORN_RESULT_OK;
}

static const VornModuleApi kApi = {
    VORN_ABI_VERSION,
    sizeof(VornModuleApi),
    0,
    0,
    benchInitialise,
    benchGetModuleInformation,
    benchCreateComponent,
    NULL,  // quorext_create_peer
    benchConfigure,
    benchGetDataModel,
    NULL,  // vorn_component_getExecutionRequirements
    benchBeginExecution,
    benchEndExecution,
    NULL,  // vorn_component_cancelExecution
    NULL,  // vorn_component_beginInteraction
    NULL,  // vorn_component_endInteraction
    benchRequest,
    benchGetRequestReply,
    NULL,  // vorn_component_nextRecord
    NULL,  // vorn_component_getRecordValue
    benchBulkFetch,
    NULL,  // vorn_component_getErrorDetail
    NULL,  // vorn_component_getSQLGeneration
    NULL,  // vorn_component_getCatalogueInformation
    benchDestroyComponent,
};

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  (void)runtime;
  return &kApi;
}
