// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// upper_columns: upper-cases the ASCII letters of selected columns and passes every other value
// through unchanged; nulls stay null. Parameters: `columns` (required, comma-separated column
// names), `progress_every` (optional, rows between two progress reports) and `progress_ms`
// (optional, milliseconds between two progress reports when `progress_every` is not given,
// default 250).
//
// The input is read lazily: each vorn_component_bulkFetch reads as many input rows as fit its
// count through the iterator and hands out malloc'd copies. A cancellation (any thread) sets a
// flag that the row loop checks; the output then ends early.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../common/example_support.h"

enum { kDefaultProgressMs = 250, kDetailCapacity = 512 };

typedef struct UcComponent {
  VornContext* context;
  // Set by configure: the input columns, the input model text (also the output model) and, per
  // column, whether it is upper-cased.
  int configured;
  ExColumns input;
  char* model;
  unsigned char* selected;
  uint32_t progressEvery;  // 0: by time
  uint32_t progressMs;
  // Set by beginExecution.
  VornIterator* iterator;
  VornProgress* progress;
  uint64_t rowsDone;
  ExProgressPace pace;
  int inputEnded;
  int endReported;
  // Written by vorn_component_cancelExecution on the program's second thread.
  ExFlag cancelled;
  char detail[kDetailCapacity];
} UcComponent;

// Handed over once, on the main thread, before any component exists.
static const VornRuntime* runtime;
static VornHost* host;

static const char kModuleInformation[] =
    "<ModuleInformation name=\"upper-columns\" version=\"1.0\">"
    "<Description>Upper-cases selected columns.</Description>"
    "<Parameter name=\"columns\" required=\"true\">Comma-separated column names to transform.</Parameter>"
    "<Parameter name=\"progress_every\" required=\"false\">Rows between two progress reports "
    "(default: by time).</Parameter>"
    "<Parameter name=\"progress_ms\" required=\"false\">Milliseconds between two progress reports "
    "(default 250).</Parameter>"
    "<Interaction supported=\"false\"/>"
    "</ModuleInformation>";

static uint32_t ucFail(UcComponent* component, uint32_t result, const char* detail) {
  snprintf(component->detail, sizeof component->detail, "%s", detail);
  return result;
}

static void ucForgetConfiguration(UcComponent* component) {
  exFreeColumns(&component->input);
  free(component->model);
  free(component->selected);
  component->model = NULL;
  component->selected = NULL;
  component->configured = 0;
}

static uint32_t ucInitialise(VornHost* hostTable, int32_t* status) {
  (void)status;
  host = hostTable;
  return VORN_RESULT_OK;
}

static uint32_t ucGetModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) {
  (void)status;
  return exAnswerText(kModuleInformation, buffer, capacity, size);
}

static uint32_t ucCreateComponent(VornContext* context, const char* text, void** handle, int32_t* status) {
  UcComponent* component = (UcComponent*)calloc(1, sizeof *component);
  (void)text;
  (void)status;
  if (component == NULL) {
    return EX_RESULT_NO_MEMORY;
  }
  component->context = context;
  *handle = component;
  return VORN_RESULT_OK;
}

// Marks each name of the comma-separated list `names` as selected; the detail names the first
// one that is empty or not an input column.
static uint32_t ucSelectColumns(UcComponent* component, const char* names) {
  const char* cursor = names;
  for (;;) {
    const char* end = strchr(cursor, ',');
    size_t length = end != NULL ? (size_t)(end - cursor) : strlen(cursor);
    char name[256];
    int64_t index;
    // Spaces around a name are not part of it ("name, city").
    while (length > 0 && *cursor == ' ') {
      ++cursor;
      --length;
    }
    while (length > 0 && cursor[length - 1] == ' ') {
      --length;
    }
    if (length == 0 || length >= sizeof name) {
      return ucFail(
          component, EX_RESULT_BAD_PARAMETER,
          length == 0 ? "parameter 'columns' holds an empty column name" : "a column name is too long");
    }
    memcpy(name, cursor, length);
    name[length] = '\0';
    index = exFindColumn(&component->input, name);
    if (index < 0) {
      snprintf(component->detail, sizeof component->detail, "column '%s' does not exist in the input", name);
      return EX_RESULT_BAD_PARAMETER;
    }
    component->selected[index] = 1;
    if (end == NULL) {
      return VORN_RESULT_OK;
    }
    cursor = end + 1;
  }
}

// [readme:configure]
static uint32_t ucConfigure(void* handle, int32_t* status) {
  UcComponent* component = (UcComponent*)handle;
  VornContext* context = component->context;
  char* parametersText = NULL;
  VornXML parameters = NULL;
  VornXML model = NULL;
  const char* columns;
  uint32_t result;
  (void)status;
  ucForgetConfiguration(component);
  component->detail[0] = '\0';
  if (host == NULL) {
    return ucFail(component, EX_RESULT_OUT_OF_ORDER, "configure before vorn_initialise");
  }

  result = exFetchText(context->GetParameters, context->handle, &parametersText);
  if (result != VORN_RESULT_OK) {
    snprintf(component->detail, sizeof component->detail, "GetParameters failed with result %lu",
             (unsigned long)result);
    return result == EX_RESULT_NO_MEMORY ? result : EX_RESULT_HOST_SERVICE;
  }
  result = exFetchText(context->GetDataModel, context->handle, &component->model);
  if (result != VORN_RESULT_OK) {
    free(parametersText);
    snprintf(component->detail, sizeof component->detail, "GetDataModel failed with result %lu",
             (unsigned long)result);
    return result == EX_RESULT_NO_MEMORY ? result : EX_RESULT_HOST_SERVICE;
  }
  parameters = exLoadDocument(runtime, host, parametersText, "Parameters");
  model = exLoadDocument(runtime, host, component->model, "DataModel");
  free(parametersText);
  if (parameters == NULL || model == NULL) {
    result = ucFail(component, EX_RESULT_HOST_SERVICE,
                    parameters == NULL ? "the parameters are not a <Parameters> document"
                                       : "the input data model is not a <DataModel> document");
  } else if (!exReadColumns(runtime, model, &component->input)) {
    result = ucFail(component, EX_RESULT_HOST_SERVICE, "a column of the input data model has no name");
  } else if ((columns = exParameter(runtime, parameters, "columns")) == NULL) {
    result = ucFail(component, EX_RESULT_BAD_PARAMETER, "parameter 'columns' is required");
  } else if (!exReadCount(exParameter(runtime, parameters, "progress_every"), 0, &component->progressEvery)) {
    result =
        ucFail(component, EX_RESULT_BAD_PARAMETER, "parameter 'progress_every' must be a positive count");
  } else if (!exReadCount(exParameter(runtime, parameters, "progress_ms"), kDefaultProgressMs,
                          &component->progressMs)) {
    result = ucFail(component, EX_RESULT_BAD_PARAMETER, "parameter 'progress_ms' must be a positive count");
  } else if ((component->selected = (unsigned char*)calloc(component->input.count + 1, 1)) == NULL) {
    result = ucFail(component, EX_RESULT_NO_MEMORY, "out of memory");
  } else {
    result = ucSelectColumns(component, columns);
  }
  runtime->xmlRelease(parameters);
  runtime->xmlRelease(model);
  if (result != VORN_RESULT_OK) {
    ucForgetConfiguration(component);
    return result;
  }
  component->configured = 1;
  return VORN_RESULT_OK;
}
// [/readme:configure]

static uint32_t ucGetDataModel(void* handle, int32_t which, char* buffer, uint32_t capacity, uint32_t* size,
                               int32_t* status) {
  UcComponent* component = (UcComponent*)handle;
  (void)status;
  if (which != 0) {
    return VORN_RESULT_NOT_PROVIDED;
  }
  if (!component->configured) {
    return ucFail(component, EX_RESULT_OUT_OF_ORDER, "the output data model is known once configured");
  }
  // The output has exactly the input's columns.
  return exAnswerText(component->model, buffer, capacity, size);
}

static uint32_t ucBeginExecution(void* handle, VornIterator* iterator, VornProgress* progress,
                                 int32_t* status) {
  UcComponent* component = (UcComponent*)handle;
  (void)status;
  if (!component->configured) {
    return ucFail(component, EX_RESULT_OUT_OF_ORDER, "beginExecution before a successful configure");
  }
  component->iterator = iterator;
  component->progress = progress;
  component->rowsDone = 0;
  exPaceStart(&component->pace, component->progressEvery, component->progressMs);
  component->inputEnded = 0;
  component->endReported = 0;
  return VORN_RESULT_OK;
}

// Progress as "<done>/?": the total is not known while the input is read lazily.
static void ucReport(UcComponent* component) {
  char text[32];
  int32_t status = 0;
  snprintf(text, sizeof text, "%lu/?", (unsigned long)component->rowsDone);
  // A report that does not reach the host changes nothing about the output.
  component->progress->Report(component->progress->handle, text, (uint32_t)strlen(text), &status);
}

// Copies the current input row into values[0..width): selected columns upper-cased. Returns 0
// when memory ran out (the row's blocks are then freed).
static int ucCopyRow(UcComponent* component, unsigned char** values, uint32_t* lengths) {
  VornIterator* iterator = component->iterator;
  uint32_t column;
  for (column = 0; column < component->input.count; ++column) {
    const unsigned char* value = NULL;
    uint32_t length = 0;
    iterator->GetValue(iterator->handle, column, &value, &length);
    lengths[column] = length;
    values[column] = NULL;
    if (value == NULL) {
      continue;  // null stays null
    }
    // The iterator's bytes are the program's and die at the next fetch: copy them now.
    values[column] = exCopyValue(value, length);
    if (values[column] == NULL) {
      exFreeValues(values, column);
      return 0;
    }
    if (component->selected[column]) {
      uint32_t i;
      for (i = 0; i < length; ++i) {
        if (values[column][i] >= 'a' && values[column][i] <= 'z') {
          values[column][i] = (unsigned char)(values[column][i] - 'a' + 'A');
        }
      }
    }
  }
  return 1;
}

// [readme:bulkFetch]
static uint32_t ucBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                            uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  UcComponent* component = (UcComponent*)handle;
  const uint32_t width = component->input.count;
  uint32_t rowsWritten = 0;
  (void)status;
  *valuesPerRow = width;
  *rows = 0;
  if (component->iterator == NULL) {
    return ucFail(component, EX_RESULT_OUT_OF_ORDER, "bulkFetch outside an execution");
  }
  if (width > 0 && count < width) {
    snprintf(component->detail, sizeof component->detail,
             "a block of %lu values cannot hold one row of %lu values", (unsigned long)count,
             (unsigned long)width);
    return VORN_RESULT_ONE_ROW_PER_FETCH;  // the host may ask again for one row of `width` values
  }
  while (width > 0 && !component->inputEnded && rowsWritten < count / width) {
    int32_t nextStatus = 0;
    // Checked before every row: once cancelled, no further row is read or delivered.
    if (exFlagGet(&component->cancelled) ||
        component->iterator->Next(component->iterator->handle, &nextStatus) != VORN_RESULT_OK) {
      component->inputEnded = 1;
      break;
    }
    if (!ucCopyRow(component, values + (size_t)rowsWritten * width, lengths + (size_t)rowsWritten * width)) {
      exFreeValues(values, rowsWritten * width);
      return ucFail(component, EX_RESULT_NO_MEMORY, "out of memory while copying a row");
    }
    ++rowsWritten;
    ++component->rowsDone;
    if (exPaceDue(&component->pace, component->rowsDone)) {
      ucReport(component);
    }
  }
  // The last count once more at the end, unless the latest report already gave it.
  if ((component->inputEnded || width == 0) && !component->endReported) {
    component->endReported = 1;
    if (exPacePending(&component->pace, component->rowsDone)) {
      ucReport(component);
    }
  }
  *rows = rowsWritten;  // 0 rows: the end of the output
  return VORN_RESULT_OK;
}
// [/readme:bulkFetch]

static uint32_t ucEndExecution(void* handle, int32_t* status) {
  UcComponent* component = (UcComponent*)handle;
  (void)status;
  component->iterator = NULL;
  component->progress = NULL;
  exFlagSet(&component->cancelled, 0);
  return VORN_RESULT_OK;
}

// [readme:cancel]
// Runs on the program's second thread, possibly while bulkFetch runs on the main thread: it
// touches nothing but the flag.
static uint32_t ucCancelExecution(void* handle, int32_t* status) {
  (void)status;
  exFlagSet(&((UcComponent*)handle)->cancelled, 1);
  return VORN_RESULT_OK;
}
// [/readme:cancel]

static uint32_t ucGetErrorDetail(void* handle, char* buffer, uint32_t capacity, uint32_t* size,
                                 int32_t* status) {
  (void)status;
  return exAnswerText(((UcComponent*)handle)->detail, buffer, capacity, size);
}

static uint32_t ucDestroyComponent(void* handle, int32_t* status) {
  UcComponent* component = (UcComponent*)handle;
  (void)status;
  ucForgetConfiguration(component);
  free(component);
  return VORN_RESULT_OK;
}

// [readme:entry]
// Operations left out are null: the program answers them with VORN_RESULT_NOT_PROVIDED.
static const VornModuleApi kApi = {
    .abiVersion = VORN_ABI_VERSION,
    .structSize = sizeof(VornModuleApi),
    .flags = 0, /* no interaction */
    .vorn_initialise = ucInitialise,
    .vorn_getModuleInformation = ucGetModuleInformation,
    .vorn_create_component = ucCreateComponent,
    .vorn_component_configure = ucConfigure,
    .vorn_component_getDataModel = ucGetDataModel,
    .vorn_component_beginExecution = ucBeginExecution,
    .vorn_component_endExecution = ucEndExecution,
    .vorn_component_cancelExecution = ucCancelExecution,
    .vorn_component_bulkFetch = ucBulkFetch,
    .vorn_component_getErrorDetail = ucGetErrorDetail,
    .vorn_destroy_component = ucDestroyComponent,
};

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtimeTable) {
  // A runtime older than the one this module was built against lacks functions it calls.
  if (runtimeTable == NULL || runtimeTable->abiVersion != VORN_ABI_VERSION ||
      runtimeTable->structSize < sizeof(VornRuntime)) {
    return NULL;
  }
  runtime = runtimeTable;
  return &kApi;
}
// [/readme:entry]
