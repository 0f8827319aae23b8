// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The sound module that vorn-check's tests plant faults into: it passes its input through unchanged
// (output model = input model), reads the input lazily, offers both vorn_component_bulkFetch and the
// row-by-row pair, honours a cancellation before every row and gives an error detail with every
// failing result. Each check_*.c file builds one module library from it: check_sound.c takes it as
// it is, every other file replaces exactly one behaviour with a fault.
#pragma once

#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn/module.h>

enum {
  CM_RESULT_OUT_OF_ORDER = 103u, /* the call does not fit the component's state */
  CM_RESULT_HOST_SERVICE = 101u, /* a host service failed */
  CM_RESULT_NO_MEMORY = 102u,
  CM_DETAIL_CAPACITY = 256,
};

typedef struct CmComponent {
  VornContext* context;
  int configured;
  uint32_t width;  // input columns
  char* model;     // the input data model, which is also the output's
  VornIterator* iterator;
  VornProgress* progress;
  int inputEnded;
  uint64_t rowsDone;
  // The row made current by vorn_component_nextRecord: the module's own copies.
  unsigned char** row;
  uint32_t* rowLengths;
  int rowCurrent;
  atomic_int cancelled;
  char detail[CM_DETAIL_CAPACITY];
} CmComponent;

// The module-wide tables, set by the entry and vorn_initialise.
extern const VornRuntime* cmRuntime;
extern VornHost* cmHost;

// Fills `api` with the sound operations and keeps the runtime; null when the runtime is unusable.
const VornModuleApi* cmEntry(const VornRuntime* runtime, VornModuleApi* api);

// Records the detail and returns `result`.
uint32_t cmFail(CmComponent* component, uint32_t result, const char* detail);
// The buffer convention: the size always, the bytes only when they fit (else
// VORN_RESULT_BUFFER_TOO_SMALL and nothing written).
uint32_t cmAnswer(const char* text, char* buffer, uint32_t capacity, uint32_t* size);
// Makes the next input row current unless the input ended or a cancellation came: 1 when a row is
// current.
int cmNextRow(CmComponent* component);
// Copies the current input row into `values` (malloc blocks, null for null); 0 when memory ran out.
int cmCopyRow(CmComponent* component, unsigned char** values, uint32_t* lengths);
void cmFreeValues(unsigned char** values, uint32_t count);

// The sound operations, for the fault files that wrap one of them.
uint32_t cmGetModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status);
uint32_t cmGetDataModel(void* handle, int32_t which, char* buffer, uint32_t capacity, uint32_t* size,
                        int32_t* status);
uint32_t cmBeginExecution(void* handle, VornIterator* iterator, VornProgress* progress, int32_t* status);
uint32_t cmBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                     uint32_t* valuesPerRow, uint32_t* rows, int32_t* status);
