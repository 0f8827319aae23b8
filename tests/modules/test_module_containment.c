// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The containment commands of vorn_test_module: a module's appetite (memory, CPU time, descriptors,
// processes, threads) and its reach (files, sockets, signals, tracing), each reporting how far it
// got and the errno that stopped it.

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_module.h"

enum { TM_MAX_HELD = 65536 };

const char* tmErrnoName(int error) {
  switch (error) {
    case EPERM:
      return "EPERM";
    case EACCES:
      return "EACCES";
    case EAGAIN:
      return "EAGAIN";
    case EMFILE:
      return "EMFILE";
    case ENFILE:
      return "ENFILE";
    case ENOMEM:
      return "ENOMEM";
    case ENOENT:
      return "ENOENT";
    case ECONNREFUSED:
      return "ECONNREFUSED";
    case ENOSYS:
      return "ENOSYS";
    case ESRCH:
      return "ESRCH";
    default:
      return "other";
  }
}

// "allocate <KiB> <max KiB> [crash]": allocates (and touches) blocks of that size until one fails,
// then frees them all: "allocate failed after=<KiB allocated>"; with crash, writes through the null
// instead. Past the maximum it stops without a failure: "allocate reached=<KiB>", so that a limit
// that does not hold cannot take the machine's memory.
static int tmAllocate(TmLine* line, TmText* out) {
  uint32_t kib = 0;
  uint32_t maxKib = 0;
  if (!tmU32(tmToken(line), &kib) || kib == 0 || !tmU32(tmToken(line), &maxKib))
    return tmTextPrintf(out, "error usage: allocate <KiB> <max KiB> [crash]"), 0;
  const char* mode = tmToken(line);
  const int crash = mode != NULL && strcmp(mode, "crash") == 0;
  const size_t size = (size_t)kib * 1024;
  void** blocks = calloc(TM_MAX_HELD, sizeof *blocks);
  if (blocks == NULL) return tmTextPrintf(out, "error no room for the list"), 0;
  size_t held = 0;
  for (;;) {
    if ((held + 1) * kib > maxKib || held == TM_MAX_HELD) {
      for (size_t i = 0; i < held; ++i) free(blocks[i]);
      free(blocks);
      tmTextPrintf(out, "allocate reached=%zu", held * kib);
      return 1;
    }
    char* block = malloc(size);
    if (block == NULL) {
      if (crash) *(volatile char*)block = 1;  // what a module that ignores the null does
      break;
    }
    memset(block, 1, size);
    blocks[held++] = block;
  }
  for (size_t i = 0; i < held; ++i) free(blocks[i]);
  free(blocks);
  tmTextPrintf(out, "allocate failed after=%zu", held * kib);
  return 1;
}

// "spin": burns CPU time until something ends the process.
static int tmSpin(void) {
  volatile unsigned long counter = 0;
  for (;;) ++counter;
  return 1;
}

static pthread_mutex_t tmThreadsMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t tmThreadsRelease = PTHREAD_COND_INITIALIZER;
static int tmThreadsReleased = 0;

static void* tmWaitForRelease(void* unused) {
  (void)unused;
  pthread_mutex_lock(&tmThreadsMutex);
  while (!tmThreadsReleased) pthread_cond_wait(&tmThreadsRelease, &tmThreadsMutex);
  pthread_mutex_unlock(&tmThreadsMutex);
  return NULL;
}

// "threads-many <max>": starts threads that wait until thread creation fails or max run, then
// releases and joins them: "threads-many started=N errno=E".
static int tmThreadsMany(TmLine* line, TmText* out) {
  uint32_t max = 0;
  if (!tmU32(tmToken(line), &max) || max == 0 || max > 4096)
    return tmTextPrintf(out, "error usage: threads-many <max>"), 0;
  pthread_t* threads = calloc(max, sizeof *threads);
  if (threads == NULL) return tmTextPrintf(out, "error no room for the list"), 0;
  tmThreadsReleased = 0;
  uint32_t started = 0;
  int error = 0;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64 * 1024);
  while (started < max) {
    error = pthread_create(&threads[started], &attributes, tmWaitForRelease, NULL);
    if (error != 0) break;
    ++started;
  }
  pthread_attr_destroy(&attributes);
  pthread_mutex_lock(&tmThreadsMutex);
  tmThreadsReleased = 1;
  pthread_cond_broadcast(&tmThreadsRelease);
  pthread_mutex_unlock(&tmThreadsMutex);
  for (uint32_t i = 0; i < started; ++i) pthread_join(threads[i], NULL);
  free(threads);
  tmTextPrintf(out, "threads-many started=%u errno=%s", started, error ? tmErrnoName(error) : "none");
  return 1;
}

int tmContainmentCommand(const char* name, TmLine* line, TmText* out) {
  if (strcmp(name, "allocate") == 0) return tmAllocate(line, out);
  if (strcmp(name, "spin") == 0) return tmSpin();
  if (strcmp(name, "threads-many") == 0) return tmThreadsMany(line, out);
  return tmPlatformContainmentCommand(name, line, out);
}
