// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// interactive: a module that answers requests. During an execution it passes its input through
// unchanged (output model = input model) and keeps, per column, the sum of the values that are
// decimal numbers. In an interaction it answers a small command language:
//   help            the commands
//   count           the rows seen during the execution
//   echo TEXT       TEXT
//   sum COLUMN      the sum of COLUMN's numeric values, with how many were summed and skipped
// Each request also sends "working on <command>" on the interaction's channel.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../common/example_support.h"

// Serves one input pass and then questions about it, with the state of both kept in one
// heap-allocated component. The entry point stores the runtime table and returns the operation
// table, and iaInitialise stores the host table, which configuring needs. iaConfigure then loads
// the input model, an execution runs from iaBeginExecution through repeated iaBulkFetch calls to
// iaEndExecution, and iaCount updates the column figures as rows are copied. The figures outlive
// the execution, so iaRequest can read them afterwards. It stores its answer in the component,
// where iaGetRequestReply fetches it in a separate call.
enum { kDetailCapacity = 512, kMaxCommand = 16 };

// What the execution saw of one column.
typedef struct IaColumnStats {
  // Values "1.5", "2.25" and "n/a" leave sum 3.75, summed 2, skipped 1 and decimals 2.
  double sum;
  uint64_t summed;
  uint64_t skipped;  // null or not a decimal number
  int decimals;      // the most digits after the point among the summed values
} IaColumnStats;

// Created zeroed by iaCreateComponent, so every pointer starts as NULL and every flag as 0. The
// component owns input, model, stats and reply; context, iterator and channel belong to the
// program and are not freed here.
typedef struct IaComponent {
  VornContext* context;
  int configured;
  ExColumns input;
  char* model;
  IaColumnStats* stats;
  uint64_t rows;
  // Non-NULL only between iaBeginExecution and iaEndExecution; iaBulkFetch uses it to tell whether
  // an execution is open.
  VornIterator* iterator;
  int inputEnded;
  ExFlag cancelled;
  VornChannel* channel;
  char* reply;  // the answer to the last request, for getRequestReply
  // Text of the latest recorded failure. Successful calls do not clear it, so it is meaningful
  // only right after a failing result.
  char detail[kDetailCapacity];
} IaComponent;

// Both tables are shared by all components of the process. host stays NULL until iaInitialise has
// run, which iaConfigure checks before it loads a document.
static const VornRuntime* runtime;
static VornHost* host;

// The Interaction element has to agree with the interaction flag in kApi.
static const char kModuleInformation[] =
    "<ModuleInformation name=\"interactive\" version=\"1.0\">"
    "<Description>Passes its input through and answers requests about it: help, count, echo TEXT, "
    "sum COLUMN.</Description>"
    "<Interaction supported=\"true\"/>"
    "</ModuleInformation>";

// Keep this in step with the comparisons in iaAnswer; nothing ties the two together.
static const char kHelp[] = "commands: help | count | echo TEXT | sum COLUMN";

// Records the detail and hands `result` back, so a caller can fail in one return statement. Text
// beyond 511 characters is cut. `detail` must not point into component->detail, because snprintf
// does not allow overlapping buffers.
static uint32_t iaFail(IaComponent* component, uint32_t result, const char* detail) {
  snprintf(component->detail, sizeof component->detail, "%s", detail);
  return result;
}

// Resets the pointers after freeing, because this runs at the start of each iaConfigure, on its
// later failures and again on destruction. The reply, the channel and the execution state are left
// alone.
static void iaForgetConfiguration(IaComponent* component) {
  exFreeColumns(&component->input);
  free(component->model);
  free(component->stats);
  component->model = NULL;
  component->stats = NULL;
  component->configured = 0;
}

static uint32_t iaInitialise(VornHost* hostTable, int32_t* status) {
  (void)status;
  host = hostTable;
  return VORN_RESULT_OK;
}

static uint32_t iaGetModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) {
  (void)status;
  return exAnswerText(kModuleInformation, buffer, capacity, size);
}

static uint32_t iaCreateComponent(VornContext* context, const char* text, void** handle, int32_t* status) {
  IaComponent* component = (IaComponent*)calloc(1, sizeof *component);
  (void)text;
  (void)status;
  if (component == NULL) {
    return EX_RESULT_NO_MEMORY;
  }
  component->context = context;
  *handle = component;
  return VORN_RESULT_OK;
}

// Reads the input data model; the module takes no parameters.
static uint32_t iaConfigure(void* handle, int32_t* status) {
  IaComponent* component = (IaComponent*)handle;
  VornXML model;
  uint32_t result;
  (void)status;
  // The old configuration goes first, so a failed reconfiguration leaves the component
  // unconfigured instead of half old and half new.
  iaForgetConfiguration(component);
  if (host == NULL) {
    return iaFail(component, EX_RESULT_OUT_OF_ORDER, "configure before vorn_initialise");
  }
  result = exFetchText(component->context->GetDataModel, component->context->handle, &component->model);
  if (result != VORN_RESULT_OK) {
    snprintf(component->detail, sizeof component->detail, "GetDataModel failed with result %lu",
             (unsigned long)result);
    // Running out of memory keeps its own result; any other failure is reported as a host service
    // failure, with the original number kept in the detail.
    return result == EX_RESULT_NO_MEMORY ? result : EX_RESULT_HOST_SERVICE;
  }
  model = exLoadDocument(runtime, host, component->model, "DataModel");
  if (model == NULL || !exReadColumns(runtime, model, &component->input)) {
    runtime->xmlRelease(model);
    iaForgetConfiguration(component);
    return iaFail(component, EX_RESULT_HOST_SERVICE,
                  "the input data model is not a usable <DataModel> document");
  }
  // Only the parsed document is released. The model text stays in the component, because
  // iaGetDataModel returns it as the output model.
  runtime->xmlRelease(model);
  // One element more than there are columns: with zero columns calloc could otherwise return NULL
  // for an empty request, which would look like running out of memory.
  component->stats = (IaColumnStats*)calloc(component->input.count + 1, sizeof(IaColumnStats));
  if (component->stats == NULL) {
    iaForgetConfiguration(component);
    return iaFail(component, EX_RESULT_NO_MEMORY, "out of memory");
  }
  // Set last, once input, model and stats are all in place; the other operations rely on this flag
  // before they use them.
  component->configured = 1;
  return VORN_RESULT_OK;
}

static uint32_t iaGetDataModel(void* handle, int32_t which, char* buffer, uint32_t capacity, uint32_t* size,
                               int32_t* status) {
  IaComponent* component = (IaComponent*)handle;
  (void)status;
  if (which != 0) {
    return VORN_RESULT_NOT_PROVIDED;
  }
  if (!component->configured) {
    return iaFail(component, EX_RESULT_OUT_OF_ORDER, "the output data model is known once configured");
  }
  return exAnswerText(component->model, buffer, capacity, size);
}

static uint32_t iaBeginExecution(void* handle, VornIterator* iterator, VornProgress* progress,
                                 int32_t* status) {
  IaComponent* component = (IaComponent*)handle;
  (void)progress;
  (void)status;
  if (!component->configured) {
    return iaFail(component, EX_RESULT_OUT_OF_ORDER, "beginExecution before a successful configure");
  }
  // The figures describe the latest execution only.
  memset(component->stats, 0, (component->input.count + 1) * sizeof(IaColumnStats));
  component->rows = 0;
  component->iterator = iterator;
  component->inputEnded = 0;
  return VORN_RESULT_OK;
}

static void iaCount(IaColumnStats* stats, const unsigned char* value, uint32_t length) {
  double number;
  int decimals;
  if (!exParseDecimal(value, length, &number, &decimals)) {
    ++stats->skipped;
    return;
  }
  stats->sum += number;
  ++stats->summed;
  // Keeps the largest number of decimals seen, so the sum is printed as finely as its most precise
  // value: 1.5 and 2.25 give 2.
  if (decimals > stats->decimals) {
    stats->decimals = decimals;
  }
}

// Pass-through: every input row becomes an output row, copied into blocks the program owns.
static uint32_t iaBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                            uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  IaComponent* component = (IaComponent*)handle;
  const uint32_t width = component->input.count;
  uint32_t rowsWritten = 0;
  (void)status;
  *valuesPerRow = width;
  *rows = 0;
  if (component->iterator == NULL) {
    return iaFail(component, EX_RESULT_OUT_OF_ORDER, "bulkFetch outside an execution");
  }
  // `count` is a number of values, not rows. With a width of 3, a count of 2 cannot hold a row and
  // is refused before any input is read, so no row is lost.
  if (width > 0 && count < width) {
    snprintf(component->detail, sizeof component->detail,
             "a block of %lu values cannot hold one row of %lu values", (unsigned long)count,
             (unsigned long)width);
    return VORN_RESULT_ONE_ROW_PER_FETCH;
  }
  // Only whole rows are written: a count of 2000 and a width of 3 give at most 666 rows, or 1998
  // values. With no columns the loop never runs and the call reports 0 rows.
  while (width > 0 && !component->inputEnded && rowsWritten < count / width) {
    VornIterator* iterator = component->iterator;
    int32_t nextStatus = 0;
    uint32_t column;
    // The flag is tested before Next, so no further row is read after a cancellation. Any result
    // of Next other than OK also ends the input, and inputEnded keeps later calls from asking
    // again.
    if (exFlagGet(&component->cancelled) || iterator->Next(iterator->handle, &nextStatus) != VORN_RESULT_OK) {
      component->inputEnded = 1;
      break;
    }
    for (column = 0; column < width; ++column) {
      // Row-major position in the block: row 2, column 1 at width 3 is slot 7. The cast makes the
      // multiplication run in size_t.
      const size_t at = (size_t)rowsWritten * width + column;
      const unsigned char* value = NULL;
      uint32_t length = 0;
      iterator->GetValue(iterator->handle, column, &value, &length);
      iaCount(&component->stats[column], value, length);
      // A null input value stays NULL in the output, so a NULL slot means a failed copy only when
      // the input value was not null, as the check below tests.
      values[at] = value != NULL ? exCopyValue(value, length) : NULL;
      lengths[at] = length;
      if (value != NULL && values[at] == NULL) {
        // Frees the copies in slots 0 to at - 1, including those of complete earlier rows, since
        // *rows is still 0 and the caller is told of none of them.
        exFreeValues(values, (uint32_t)at);
        return iaFail(component, EX_RESULT_NO_MEMORY, "out of memory while copying a row");
      }
    }
    ++rowsWritten;
    ++component->rows;
  }
  *rows = rowsWritten;
  return VORN_RESULT_OK;
}

static uint32_t iaEndExecution(void* handle, int32_t* status) {
  IaComponent* component = (IaComponent*)handle;
  (void)status;
  // Closes the execution but keeps stats and rows, which later requests read.
  component->iterator = NULL;
  // The flag is cleared here and not in iaBeginExecution, so a cancellation that arrives before
  // the first fetch still takes effect.
  exFlagSet(&component->cancelled, 0);
  return VORN_RESULT_OK;
}

// Touches only the flag, since it may be called while iaBulkFetch is running; the row loop notices
// it before its next row.
static uint32_t iaCancelExecution(void* handle, int32_t* status) {
  (void)status;
  exFlagSet(&((IaComponent*)handle)->cancelled, 1);
  return VORN_RESULT_OK;
}

// [readme:interaction]
static uint32_t iaBeginInteraction(void* handle, VornChannel* channel, int32_t* status) {
  (void)status;
  // The table stays valid until the process ends; Send may be called from any thread.
  ((IaComponent*)handle)->channel = channel;
  return VORN_RESULT_OK;
}

static uint32_t iaEndInteraction(void* handle, int32_t* status) {
  (void)status;
  ((IaComponent*)handle)->channel = NULL;
  return VORN_RESULT_OK;
}

static void iaSend(IaComponent* component, const char* message) {
  int32_t status = 0;
  // Outside an interaction there is no channel; a message the host does not take is not an error.
  if (component->channel != NULL) {
    component->channel->Send(component->channel->handle, message, (uint32_t)strlen(message), &status);
  }
}
// [/readme:interaction]

// Replaces the reply; 0 when memory ran out.
static int iaSetReply(IaComponent* component, const char* text) {
  // The copy is made before the old reply is freed, so the previous answer survives when memory
  // runs out.
  size_t length = strlen(text);
  char* copy = (char*)malloc(length + 1);
  if (copy == NULL) {
    return 0;
  }
  memcpy(copy, text, length + 1);
  free(component->reply);
  component->reply = copy;
  return 1;
}

// Answers one command; `argument` is the rest of the request after the command word.
static uint32_t iaAnswer(IaComponent* component, const char* command, const char* argument, char* answer,
                         size_t capacity) {
  if (strcmp(command, "help") == 0) {
    snprintf(answer, capacity, "%s", kHelp);
  } else if (strcmp(command, "count") == 0) {
    snprintf(answer, capacity, "%lu", (unsigned long)component->rows);
  } else if (strcmp(command, "echo") == 0) {
    snprintf(answer, capacity, "%s", argument);
  } else if (strcmp(command, "sum") == 0) {
    // Without a configuration there is no stats array, so the column counts as not found. The
    // whole argument is the name, so "sum unit price" looks for the column "unit price".
    int64_t column = component->configured ? exFindColumn(&component->input, argument) : -1;
    const IaColumnStats* stats;
    char sum[64];
    if (column < 0) {
      snprintf(answer, capacity, "no column '%s' in the input", argument);
      return EX_RESULT_BAD_REQUEST;
    }
    stats = &component->stats[column];
    exFormatDecimal(stats->sum, stats->decimals, sum, sizeof sum);
    snprintf(answer, capacity, "%s (%lu values, %lu skipped)", sum, (unsigned long)stats->summed,
             (unsigned long)stats->skipped);
  } else {
    snprintf(answer, capacity, "unknown command '%s' (try help)", command);
    return EX_RESULT_BAD_REQUEST;
  }
  return VORN_RESULT_OK;
}

// [readme:request]
static uint32_t iaRequest(void* handle, const char* text, uint32_t length, int32_t* status) {
  // Splits a private copy of the request into command and argument, announces the command, then
  // answers it. For "echo  hi there\n" the command is "echo" and the argument "hi there".
  IaComponent* component = (IaComponent*)handle;
  // The answer may hold the whole request (echo); both sizes fit in a size_t with room to spare.
  char* request = length < UINT32_MAX - 256 ? (char*)malloc((size_t)length + 1) : NULL;
  char command[kMaxCommand + 1];
  char message[kMaxCommand + 16];
  char* argument;
  char* answer;
  size_t commandLength;
  uint32_t result;
  (void)status;
  if (request == NULL) {
    return iaFail(component, EX_RESULT_NO_MEMORY, "out of memory");
  }
  // The text is NUL-terminated, but `length` says how much of it is the request.
  memcpy(request, text, length);
  request[length] = '\0';
  // Trailing spaces and line ends are dropped, which also shortens `length`, the base for the
  // answer's size below.
  while (length > 0 &&
         (request[length - 1] == ' ' || request[length - 1] == '\r' || request[length - 1] == '\n')) {
    request[--length] = '\0';
  }
  argument = request + strspn(request, " ");
  commandLength = strcspn(argument, " ");
  // A longer command word is cut to 16 characters. It still cannot match a known command, as the
  // longest of those has 5.
  snprintf(command, sizeof command, "%.*s", (int)(commandLength < kMaxCommand ? commandLength : kMaxCommand),
           argument);
  argument += commandLength;
  argument += strspn(argument, " ");

  snprintf(message, sizeof message, "working on %s", command);
  iaSend(component, message);

  // The argument is at most `length` characters; the extra 256 bytes hold the fixed wording around
  // it and the figures of a sum.
  answer = (char*)malloc((size_t)length + 256);
  if (answer == NULL) {
    free(request);
    return iaFail(component, EX_RESULT_NO_MEMORY, "out of memory");
  }
  result = iaAnswer(component, command, argument, answer, (size_t)length + 256);
  // A refused request puts its message in the detail and also in the reply, so either query
  // returns it.
  if (result != VORN_RESULT_OK) {
    snprintf(component->detail, sizeof component->detail, "%s", answer);
  }
  if (!iaSetReply(component, answer)) {
    result = iaFail(component, EX_RESULT_NO_MEMORY, "out of memory");
  }
  free(answer);
  free(request);
  return result;
}
// [/readme:request]

static uint32_t iaGetRequestReply(void* handle, char* buffer, uint32_t capacity, uint32_t* size,
                                  int32_t* status) {
  IaComponent* component = (IaComponent*)handle;
  (void)status;
  // Reading does not use up the reply, so the program can ask again with a larger buffer. Before
  // the first request the answer is an empty text.
  return exAnswerText(component->reply != NULL ? component->reply : "", buffer, capacity, size);
}

static uint32_t iaGetErrorDetail(void* handle, char* buffer, uint32_t capacity, uint32_t* size,
                                 int32_t* status) {
  (void)status;
  return exAnswerText(((IaComponent*)handle)->detail, buffer, capacity, size);
}

static uint32_t iaDestroyComponent(void* handle, int32_t* status) {
  IaComponent* component = (IaComponent*)handle;
  (void)status;
  iaForgetConfiguration(component);
  free(component->reply);
  free(component);
  return VORN_RESULT_OK;
}

// Operations not named here are null through the initialiser. The interaction flag goes together
// with the begin, end, request and reply entries.
static const VornModuleApi kApi = {
    .abiVersion = VORN_ABI_VERSION,
    .structSize = sizeof(VornModuleApi),
    .flags = VORN_FLAG_SUPPORTS_INTERACTION,
    .vorn_initialise = iaInitialise,
    .vorn_getModuleInformation = iaGetModuleInformation,
    .vorn_create_component = iaCreateComponent,
    .vorn_component_configure = iaConfigure,
    .vorn_component_getDataModel = iaGetDataModel,
    .vorn_component_beginExecution = iaBeginExecution,
    .vorn_component_endExecution = iaEndExecution,
    .vorn_component_cancelExecution = iaCancelExecution,
    .vorn_component_beginInteraction = iaBeginInteraction,
    .vorn_component_endInteraction = iaEndInteraction,
    .vorn_component_request = iaRequest,
    .vorn_component_getRequestReply = iaGetRequestReply,
    .vorn_component_bulkFetch = iaBulkFetch,
    .vorn_component_getErrorDetail = iaGetErrorDetail,
    .vorn_destroy_component = iaDestroyComponent,
};

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtimeTable) {
  // A table with another ABI version, or one shorter than the struct this module was built with,
  // is refused, as runtime calls could read past its end. A longer table is accepted.
  if (runtimeTable == NULL || runtimeTable->abiVersion != VORN_ABI_VERSION ||
      runtimeTable->structSize < sizeof(VornRuntime)) {
    return NULL;
  }
  runtime = runtimeTable;
  return &kApi;
}
