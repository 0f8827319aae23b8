// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn_test_module: every module operation, with results, statuses, texts and faults that tests
// can set through commands (README.md). Components are kept in a live list, so a stale handle
// answers TM_RESULT_UNKNOWN_COMPONENT instead of touching freed memory.

#include "test_module.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Implements the module's operation table so that shared settings can change what each call does.
// A typical component operation performs any pending fault, checks its handle against the live
// list, runs a hook script and passes its natural result through tmFinish, which may replace it.
// Creation texts, hooks and requests all go through tmRunScript, whose output collects in the
// component's reply for tm_getRequestReply. The mutex is released before a fault is performed or a
// script runs. The entries at the end hand out variants of the table or perform a fault during
// loading.
TmModule tmModule = {.lock = PTHREAD_MUTEX_INITIALIZER};

// Performs and clears the fault set for `operation`, if any.
static void tmTakeFault(int operation) {
  pthread_mutex_lock(&tmModule.lock);
  int kind = tmModule.settings.fault[operation];
  int code = tmModule.settings.faultCode[operation];
  // Cleared before it is performed, so one setting fires once and the next call of the operation
  // finds TM_FAULT_NONE.
  tmModule.settings.fault[operation] = TM_FAULT_NONE;
  pthread_mutex_unlock(&tmModule.lock);
  // Performed after unlocking: a fault that hangs while holding the lock would also block every
  // other thread's operations, a cancellation included.
  tmPerformFault(kind, code);
}

// Compares addresses and never dereferences the argument, so a stale or null handle may be passed.
// The caller must hold the lock, since the walk follows links that a creation or destruction
// changes.
static int tmIsLive(const TmComponent* component) {
  for (const TmComponent* c = tmModule.components; c != NULL; c = c->next) {
    if (c == component) {
      return 1;
    }
  }
  return 0;
}

// Takes the fault and checks the handle; null for an unknown component.
static TmComponent* tmLookup(int operation, void* handle) {
  // The fault comes before the handle check, so it fires even when the handle turns out to be
  // unknown.
  tmTakeFault(operation);
  pthread_mutex_lock(&tmModule.lock);
  // The lock covers only the search. The returned pointer stays usable only while no destruction
  // runs at the same time, which is why tm_cancelExecution does its own check and keeps the lock.
  TmComponent* component = tmIsLive(handle) ? handle : NULL;
  pthread_mutex_unlock(&tmModule.lock);
  return component;
}

// Runs the hook set for `operation`, its outcome becoming the component's reply.
static void tmRunHook(int operation, TmComponent* component) {
  pthread_mutex_lock(&tmModule.lock);
  // Copied so that the script runs without the lock and does not depend on the setting staying
  // unchanged meanwhile.
  char* hook = tmModule.settings.hook[operation] != NULL ? strdup(tmModule.settings.hook[operation]) : NULL;
  pthread_mutex_unlock(&tmModule.lock);
  if (hook != NULL) {
    // Only a hook that exists clears the reply; without one, the text of an earlier request stays
    // readable.
    tmTextClear(&component->reply);
    tmRunScript(component, hook, strlen(hook), &component->reply);
    free(hook);
  }
}

// The common start of the component operations: fault, handle check, hook, in that order. An
// unknown handle runs no hook. tm_beginExecution and tm_beginInteraction call the two halves
// themselves because they store a table in between.
TmComponent* tmEnter(int operation, void* handle) {
  TmComponent* component = tmLookup(operation, handle);
  if (component != NULL) {
    tmRunHook(operation, component);
  }
  return component;
}

// The operation's result: the override when one is set, else `natural`; writes an override status.
uint32_t tmFinish(int operation, uint32_t natural, int32_t* status) {
  // An override replaces failures as well as successes, but it changes only what is reported: the
  // operation's work is already done by now. Without a status override, `*status` is left as the
  // caller had it.
  pthread_mutex_lock(&tmModule.lock);
  uint32_t result = tmModule.settings.resultSet[operation] ? tmModule.settings.result[operation] : natural;
  if (tmModule.settings.statusSet[operation] && status != NULL) {
    *status = tmModule.settings.status[operation];
  }
  pthread_mutex_unlock(&tmModule.lock);
  return result;
}

// Writes the override text of `operation` when set, else `natural`, as a buffer operation does.
static uint32_t tmWriteBuffer(int operation, const char* natural, char* buffer, uint32_t capacity,
                              uint32_t* size) {
  // Held until the copy is done, because `text` may point at a string that the settings own.
  pthread_mutex_lock(&tmModule.lock);
  const char* override = tmModule.settings.text[operation];
  const char* text = override != NULL ? override : natural;
  size_t length = strlen(text);
  uint32_t result = 0;
  // Written even when the text does not fit, so a caller can learn the size first and call again
  // with a large enough buffer.
  if (size != NULL) {
    *size = (uint32_t)length;
  }
  // No terminator is written or counted: "SELECT 1" fits a capacity of 8, while 7 gives
  // TM_RESULT_TOO_SMALL with size 8 and an untouched buffer. An empty text succeeds even with a
  // null buffer.
  if (length > capacity || (length > 0 && buffer == NULL)) {
    result = TM_RESULT_TOO_SMALL;
  } else if (length > 0) {
    memcpy(buffer, text, length);
  }
  pthread_mutex_unlock(&tmModule.lock);
  return result;
}

static uint32_t tm_initialise(VornHost* host, int32_t* status) {
  tmTakeFault(TM_OP_INITIALISE);
  pthread_mutex_lock(&tmModule.lock);
  tmModule.host = host;
  pthread_mutex_unlock(&tmModule.lock);
  return tmFinish(TM_OP_INITIALISE, 0, status);
}

static uint32_t tm_getModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) {
  tmTakeFault(TM_OP_GET_MODULE_INFORMATION);
  uint32_t natural = tmWriteBuffer(TM_OP_GET_MODULE_INFORMATION,
                                   "<module name=\"vorn_test_module\" abi=\"1\"/>", buffer, capacity, size);
  return tmFinish(TM_OP_GET_MODULE_INFORMATION, natural, status);
}

static uint32_t tmCreate(int operation, VornContext* context, int isPeer, int32_t value, const char* text,
                         void** handle, int32_t* status) {
  tmTakeFault(operation);
  // Both allocations are tried before either is checked; free accepts null, so one failure path
  // serves both. It leaves `*handle` unwritten and bypasses the result override.
  TmComponent* component = calloc(1, sizeof *component);
  char* copy = strdup(text != NULL ? text : "");
  if (component == NULL || copy == NULL) {
    free(component);
    free(copy);
    return TM_RESULT_OUT_OF_MEMORY;
  }
  component->context = context;
  component->text = copy;
  component->isPeer = isPeer;
  component->peerValue = value;
  component->currentRow = -1;
  atomic_init(&component->cancelled, 0);
  atomic_init(&component->cancels, 0);
  // Listed only once its fields are set, because a cancellation on another thread can find the
  // component from here on.
  pthread_mutex_lock(&tmModule.lock);
  component->next = tmModule.components;
  tmModule.components = component;
  pthread_mutex_unlock(&tmModule.lock);
  *handle = component;
  // The creation text is a script too, so faults and settings can be in place from the start.
  tmRunScript(component, copy, strlen(copy), &component->reply);
  // Runs after the creation text and clears the reply first, so a hook's output replaces the
  // text's.
  tmRunHook(operation, component);
  // An overridden result does not undo the creation: the component stays listed, and `*handle`
  // written, until it is destroyed or the library is unloaded.
  return tmFinish(operation, 0, status);
}

static uint32_t tm_create_component(VornContext* context, const char* text, void** handle, int32_t* status) {
  return tmCreate(TM_OP_CREATE_COMPONENT, context, 0, 0, text, handle, status);
}

static uint32_t tm_create_peer(VornContext* context, int32_t value, const char* text, void** handle,
                               int32_t* status) {
  return tmCreate(TM_OP_CREATE_PEER, context, 1, value, text, handle, status);
}

// The component operations that only take a status.
#define TM_STATUS_OPERATION(function, operation, work)      \
  static uint32_t function(void* handle, int32_t* status) { \
    TmComponent* component = tmEnter(operation, handle);    \
    if (component == NULL) {                                \
      return TM_RESULT_UNKNOWN_COMPONENT;                   \
    }                                                       \
    work;                                                   \
    return tmFinish(operation, 0, status);                  \
  }

// `work` runs after the hook, so an endInteraction hook still sees the channel. Ending an
// execution resets `cancelled`; otherwise an old cancellation would end the next execution's wait
// at once.
TM_STATUS_OPERATION(tm_configure, TM_OP_CONFIGURE, (void)0)
TM_STATUS_OPERATION(tm_endExecution, TM_OP_END_EXECUTION, atomic_store(&component->cancelled, 0))
TM_STATUS_OPERATION(tm_endInteraction, TM_OP_END_INTERACTION, component->channel = NULL)

// The buffer operations whose text does not depend on the component.
#define TM_BUFFER_OPERATION(function, operation, natural)                                                    \
  static uint32_t function(void* handle, char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) { \
    if (tmEnter(operation, handle) == NULL) {                                                                \
      return TM_RESULT_UNKNOWN_COMPONENT;                                                                    \
    }                                                                                                        \
    return tmFinish(operation, tmWriteBuffer(operation, natural, buffer, capacity, size), status);           \
  }

TM_BUFFER_OPERATION(tm_getExecutionRequirements, TM_OP_GET_EXECUTION_REQUIREMENTS,
                    "<requirements threads=\"1\"/>")
TM_BUFFER_OPERATION(tm_getErrorDetail, TM_OP_GET_ERROR_DETAIL, "no error")
TM_BUFFER_OPERATION(tm_getSQLGeneration, TM_OP_GET_SQL_GENERATION, "SELECT 1")

static uint32_t tm_getDataModel(void* handle, int32_t value, char* buffer, uint32_t capacity, uint32_t* size,
                                int32_t* status) {
  if (tmEnter(TM_OP_GET_DATA_MODEL, handle) == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  // The longest text has 18 characters before the number, 11 for -2147483648 and 3 after it: 33
  // bytes with the terminator.
  char natural[64];
  snprintf(natural, sizeof natural, "<dataModel index=\"%d\"/>", (int)value);
  return tmFinish(TM_OP_GET_DATA_MODEL, tmWriteBuffer(TM_OP_GET_DATA_MODEL, natural, buffer, capacity, size),
                  status);
}

static uint32_t tm_getCatalogueInformation(void* handle, const char* text, char* buffer, uint32_t capacity,
                                           uint32_t* size, int32_t* status) {
  if (tmEnter(TM_OP_GET_CATALOGUE_INFORMATION, handle) == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  // Grows with the query, so no fixed buffer would do. It is freed only after tmWriteBuffer has
  // copied from it.
  TmText natural = {0};
  tmTextPrintf(&natural, "<catalogue query=\"%s\"/>", text != NULL ? text : "");
  uint32_t result = tmWriteBuffer(TM_OP_GET_CATALOGUE_INFORMATION, natural.data, buffer, capacity, size);
  tmTextFree(&natural);
  return tmFinish(TM_OP_GET_CATALOGUE_INFORMATION, result, status);
}

static uint32_t tm_getRequestReply(void* handle, char* buffer, uint32_t capacity, uint32_t* size,
                                   int32_t* status) {
  TmComponent* component = tmEnter(TM_OP_GET_REQUEST_REPLY, handle);
  if (component == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  // A reply that was never written has null data and is answered as an empty text. Reading does
  // not clear the reply, so asking for the size and then for the bytes gives the same text, unless
  // a hook rewrites it.
  const char* reply = component->reply.data != NULL ? component->reply.data : "";
  return tmFinish(TM_OP_GET_REQUEST_REPLY,
                  tmWriteBuffer(TM_OP_GET_REQUEST_REPLY, reply, buffer, capacity, size), status);
}

static uint32_t tm_beginExecution(void* handle, VornIterator* iterator, VornProgress* progress,
                                  int32_t* status) {
  TmComponent* component = tmLookup(TM_OP_BEGIN_EXECUTION, handle);
  if (component == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  // The tables first, so that a hook can already use them.
  component->iterator = iterator;
  component->progress = progress;
  tmRunHook(TM_OP_BEGIN_EXECUTION, component);
  uint32_t natural = 0;
  if (component->blockUntilCancel) {
    // For this execution only: the next one runs through unless asked again.
    component->blockUntilCancel = 0;
    // One tick is 1,000,000 ns, or 1 ms, so 10000 rounds give up after roughly ten seconds instead
    // of hanging a test whose cancellation never comes.
    const struct timespec tick = {0, 1000000};
    int waited = 0;
    while (!atomic_load(&component->cancelled) && waited < 10000) {
      nanosleep(&tick, NULL);
      ++waited;
    }
    // Read once more after the loop, so a cancellation during the last tick still counts and the
    // reply and the result agree.
    int cancelled = atomic_load(&component->cancelled);
    // Appended to what the hook left in the reply, with a newline only when there is something to
    // separate.
    tmTextPrintf(&component->reply, "%sbeginExecution cancelled=%d", component->reply.length ? "\n" : "",
                 cancelled);
    natural = cancelled ? 0 : TM_RESULT_CANCEL_TIMEOUT;
  }
  return tmFinish(TM_OP_BEGIN_EXECUTION, natural, status);
}

// Can arrive on another thread while tm_beginExecution waits. It runs no hook, since that would
// clear and rewrite the reply the executing thread may be using.
static uint32_t tm_cancelExecution(void* handle, int32_t* status) {
  tmTakeFault(TM_OP_CANCEL_EXECUTION);
  // Under the lock, so that a destruction on the main thread cannot free the component meanwhile.
  pthread_mutex_lock(&tmModule.lock);
  int live = tmIsLive(handle);
  if (live) {
    // The flag releases the wait in tm_beginExecution; the counter keeps adding up, as
    // tm_endExecution resets only the flag.
    atomic_store(&((TmComponent*)handle)->cancelled, 1);
    atomic_fetch_add(&((TmComponent*)handle)->cancels, 1);
  }
  pthread_mutex_unlock(&tmModule.lock);
  // tmFinish takes the same non-recursive lock, so it must be called after the unlock.
  return live ? tmFinish(TM_OP_CANCEL_EXECUTION, 0, status) : TM_RESULT_UNKNOWN_COMPONENT;
}

static uint32_t tm_beginInteraction(void* handle, VornChannel* channel, int32_t* status) {
  TmComponent* component = tmLookup(TM_OP_BEGIN_INTERACTION, handle);
  if (component == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  // Stored before the hook runs, so that the hook can already use the channel.
  component->channel = channel;
  tmRunHook(TM_OP_BEGIN_INTERACTION, component);
  return tmFinish(TM_OP_BEGIN_INTERACTION, 0, status);
}

static uint32_t tm_request(void* handle, const char* text, uint32_t length, int32_t* status) {
  TmComponent* component = tmEnter(TM_OP_REQUEST, handle);
  if (component == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  // Discards the output of a hook run by tmEnter; the reply then holds only what this request's
  // script writes.
  tmTextClear(&component->reply);
  // Keeps the length as the host passed it, even when the text is null or ends earlier.
  component->requestLength = length;
  // Stops at the first zero byte or at `length`: "abc" followed by a zero byte, with length 10,
  // gives the script 3 characters.
  size_t usable = text != NULL ? strnlen(text, length) : 0;
  uint32_t natural = tmRunScript(component, text != NULL ? text : "", usable, &component->reply);
  return tmFinish(TM_OP_REQUEST, natural, status);
}

// The component must already be off the live list. Its reply, creation text and XML object are
// released here; the context, iterator, progress and channel are only borrowed and left alone.
static void tmFreeComponent(TmComponent* component) {
  if (component->xml != NULL && tmModule.runtime != NULL) {
    tmModule.runtime->xmlRelease(component->xml);
  }
  tmTextFree(&component->reply);
  free(component->text);
  free(component);
}

static uint32_t tm_destroy_component(void* handle, int32_t* status) {
  tmTakeFault(TM_OP_DESTROY_COMPONENT);
  pthread_mutex_lock(&tmModule.lock);
  // `link` points at the pointer that leads to the component, so removing the first element needs
  // no special case.
  TmComponent** link = &tmModule.components;
  while (*link != NULL && *link != handle) {
    link = &(*link)->next;
  }
  TmComponent* component = *link;
  if (component != NULL) {
    *link = component->next;
  }
  pthread_mutex_unlock(&tmModule.lock);
  if (component == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  // Freed after unlinking under the lock: a cancellation has either finished with the component by
  // then or no longer finds it.
  tmFreeComponent(component);
  return tmFinish(TM_OP_DESTROY_COMPONENT, 0, status);
}

// The initialiser is positional, so the functions must stand in exactly the field order of
// VornModuleApi.
#define TM_API(flagBits)                                                                                   \
  {                                                                                                        \
    VORN_ABI_VERSION, sizeof(VornModuleApi), (flagBits), 0, tm_initialise, tm_getModuleInformation,        \
        tm_create_component, tm_create_peer, tm_configure, tm_getDataModel, tm_getExecutionRequirements,   \
        tm_beginExecution, tm_endExecution, tm_cancelExecution, tm_beginInteraction, tm_endInteraction,    \
        tm_request, tm_getRequestReply, tm_nextRecord, tm_getRecordValue, tm_bulkFetch, tm_getErrorDetail, \
        tm_getSQLGeneration, tm_getCatalogueInformation, tm_destroy_component                              \
  }

static const VornModuleApi kApi = TM_API(VORN_FLAG_SUPPORTS_INTERACTION);
// Differs from kApi in the flag alone; the interaction functions are still in the table.
static const VornModuleApi kApiWithoutInteraction = TM_API(0);

static void tmKeepRuntime(const VornRuntime* runtime) {
  pthread_mutex_lock(&tmModule.lock);
  tmModule.runtime = runtime;
  pthread_mutex_unlock(&tmModule.lock);
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  tmKeepRuntime(runtime);
  return &kApi;
}

// The same module, reporting that it does not support interactions.
VORN_MODULE_EXPORT const VornModuleApi* vorn_test_entry_no_interaction(const VornRuntime* runtime) {
  tmKeepRuntime(runtime);
  return &kApiWithoutInteraction;
}

// The same module delivering its output row by row only: no vorn_component_bulkFetch.
VORN_MODULE_EXPORT const VornModuleApi* vorn_test_entry_row_by_row(const VornRuntime* runtime) {
  // Static because the caller receives its address; a copy because kApi is const and shared with
  // the other entries.
  static VornModuleApi api;
  tmKeepRuntime(runtime);
  api = kApi;
  api.vorn_component_bulkFetch = NULL;
  return &api;
}

// The module, having opened the remote's nine shared objects by name while it was loaded, as a
// hostile module can before the host removes the names; "shm truncate ... kept" uses them.
VORN_MODULE_EXPORT const VornModuleApi* vorn_test_entry_keep_objects(const VornRuntime* runtime) {
  tmKeepSharedObjects();
  tmKeepRuntime(runtime);
  return &kApi;
}

// Entries that misbehave while the library is being loaded.
VORN_MODULE_EXPORT const VornModuleApi* vorn_test_entry_crash(const VornRuntime* runtime) {
  (void)runtime;
  // Performed directly rather than through the settings, as no script has had a chance to set a
  // fault when the library is first loaded.
  tmPerformFault(TM_FAULT_CRASH, 0);
  return NULL;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_test_entry_abort(const VornRuntime* runtime) {
  (void)runtime;
  tmPerformFault(TM_FAULT_ABORT, 0);
  return NULL;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_test_entry_exit3(const VornRuntime* runtime) {
  (void)runtime;
  tmPerformFault(TM_FAULT_EXIT, 3);
  return NULL;
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_test_entry_hang(const VornRuntime* runtime) {
  (void)runtime;
  tmPerformFault(TM_FAULT_HANG, 0);
  return NULL;
}

// Frees what is left when the library is unloaded, so that an in-process test ends leak-free.
__attribute__((destructor)) static void tmUnload(void) {
  // The list is detached under the lock and freed after it. Releasing a component's XML still
  // calls into the runtime, so the runtime table must outlive the library.
  pthread_mutex_lock(&tmModule.lock);
  TmComponent* component = tmModule.components;
  tmModule.components = NULL;
  for (int op = 0; op < TM_OP_COUNT; ++op) {
    free(tmModule.settings.text[op]);
    free(tmModule.settings.hook[op]);
  }
  // Clears the pointers just freed together with every remaining fault and override.
  memset(&tmModule.settings, 0, sizeof tmModule.settings);
  pthread_mutex_unlock(&tmModule.lock);
  while (component != NULL) {
    // Read before the component is freed, since the link lies inside it.
    TmComponent* next = component->next;
    tmFreeComponent(component);
    component = next;
  }
}
