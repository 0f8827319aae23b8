// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn_test_module_lifetime: a module as plain as most real ones. A component is one malloc block,
// freed by vorn_destroy_component; the module keeps no list of its components, so a handle that
// outlives its component is a dangling pointer, and an address sanitizer sees every use of one.
// Misuse that the module can see for itself ends the process with abort(), in every build:
//   - vorn_component_cancelExecution with a null handle or while no component lives;
//   - vorn_destroy_component while a cancellation is inside the module.
//
// Words of the creation text (any order, space-separated):
//   linger   the component's cancellation reports "cancel inside" through the progress table of its
//            execution, then waits up to two seconds for a destruction to begin before it writes
//            to the component again
//   chatter  beginExecution starts a thread of the module's own that reports "tick" through the
//            progress table, one report after another, until a report fails or the process ends
//   fail     the creation fails with result 3 and writes no handle
// Every destruction, after freeing the component, traces "destroyed" through the host table.
// The library stays loaded once loaded (linked so on Linux, pinned by its entry on Windows), so a
// component made before the program replaced the library can still be destroyed afterwards.
// Operations not listed here are null (answered by the program with VORN_RESULT_NOT_PROVIDED).

#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vorn/module.h>

#if defined(_WIN32)
#include <windows.h>
#endif

enum { LM_RESULT_CREATION_FAILED = 3, LM_LINGER_MILLISECONDS = 2000 };

typedef struct LmComponent {
  // Published by beginExecution on the main thread for the cancellation's thread.
  _Atomic(VornProgress*) progress;
  atomic_int cancelled;
  int linger;
  int chatter;
} LmComponent;

static VornHost* lmHost;
// Components created and not yet destroyed; cancellations inside the module; destructions begun.
static atomic_int lmLive;
static atomic_int lmCancelsInside;
static atomic_int lmDestructionsBegun;

static int lmHasWord(const char* text, const char* word) {
  const size_t n = strlen(word);
  for (const char* at = strstr(text, word); at != NULL; at = strstr(at + 1, word)) {
    const int starts = at == text || at[-1] == ' ';
    const int ends = at[n] == '\0' || at[n] == ' ';
    if (starts && ends) {
      return 1;
    }
  }
  return 0;
}

static uint32_t lmInitialise(VornHost* host, int32_t* status) {
  (void)status;
  lmHost = host;
  return 0;
}

static uint32_t lmCreate(VornContext* context, const char* text, void** component, int32_t* status) {
  (void)context;
  (void)status;
  if (lmHasWord(text, "fail")) {
    return LM_RESULT_CREATION_FAILED;
  }
  LmComponent* created = calloc(1, sizeof *created);
  if (created == NULL) {
    abort();
  }
  atomic_init(&created->progress, NULL);
  atomic_init(&created->cancelled, 0);
  created->linger = lmHasWord(text, "linger");
  created->chatter = lmHasWord(text, "chatter");
  atomic_fetch_add(&lmLive, 1);
  *component = created;
  return 0;
}

static void* lmChatter(void* argument) {
  VornProgress* progress = argument;
  int32_t status = 0;
  while (progress->Report(progress->handle, "tick", 4, &status) == 0) {
  }
  return NULL;
}

static uint32_t lmBeginExecution(void* handle, VornIterator* iterator, VornProgress* progress,
                                 int32_t* status) {
  (void)iterator;
  (void)status;
  LmComponent* component = handle;
  atomic_store_explicit(&component->progress, progress, memory_order_release);
  if (component->chatter) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, lmChatter, progress) != 0) {
      abort();
    }
    pthread_detach(thread);
  }
  return 0;
}

// Waits until a destruction begins or the linger time has passed.
static void lmLinger(int destructionsBefore) {
  const struct timespec tick = {0, 1000000};
  for (int waited = 0; waited < LM_LINGER_MILLISECONDS; ++waited) {
    if (atomic_load(&lmDestructionsBegun) != destructionsBefore) {
      return;
    }
    nanosleep(&tick, NULL);
  }
}

static uint32_t lmCancelExecution(void* handle, int32_t* status) {
  (void)status;
  if (handle == NULL || atomic_load(&lmLive) == 0) {
    abort();
  }
  atomic_fetch_add(&lmCancelsInside, 1);
  LmComponent* component = handle;
  atomic_store(&component->cancelled, 1);
  if (component->linger) {
    const int destructionsBefore = atomic_load(&lmDestructionsBegun);
    VornProgress* progress = atomic_load_explicit(&component->progress, memory_order_acquire);
    if (progress != NULL) {
      int32_t reportStatus = 0;
      progress->Report(progress->handle, "cancel inside", 13, &reportStatus);
    }
    lmLinger(destructionsBefore);
    // Had the component been freed meanwhile, this is the write a sanitizer reports.
    atomic_store(&component->cancelled, 2);
  }
  atomic_fetch_sub(&lmCancelsInside, 1);
  return 0;
}

static uint32_t lmDestroy(void* handle, int32_t* status) {
  (void)status;
  atomic_fetch_add(&lmDestructionsBegun, 1);
  if (atomic_load(&lmCancelsInside) > 0) {
    abort();
  }
  atomic_fetch_sub(&lmLive, 1);
  free(handle);
  if (lmHost != NULL) {
    lmHost->Trace(lmHost->handle, "destroyed");
  }
  return 0;
}

static const VornModuleApi kApi = {
    .abiVersion = VORN_ABI_VERSION,
    .structSize = (uint32_t)sizeof(VornModuleApi),
    .vorn_initialise = lmInitialise,
    .vorn_create_component = lmCreate,
    .vorn_component_beginExecution = lmBeginExecution,
    .vorn_component_cancelExecution = lmCancelExecution,
    .vorn_destroy_component = lmDestroy,
};

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  (void)runtime;
#if defined(_WIN32)
  HMODULE self = NULL;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, (LPCSTR)&kApi,
                     &self);
#endif
  return &kApi;
}
