// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The helpers of example_support.h. Strict C99 with one exception, the platform's monotonic
// clock (POSIX clock_gettime, or GetTickCount64 on Windows); atomics through the compiler's builtins.

#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 199309L
#endif

#include "example_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_MSC_VER)
#include <intrin.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

/* The host may need more room than the first guess; a text that keeps growing is given up. */
enum { kFirstCapacity = 4096, kFetchAttempts = 4 };

// Starts with room for 4096 bytes and retries with the size the service last reported, for at most
// four calls. A text of 10000 bytes fails the first call, which sets capacity to 10000, and the
// second call fetches it.
uint32_t exFetchText(VornBufferServiceFn service, int32_t handle, char** text) {
  uint32_t capacity = kFirstCapacity;
  int attempt;
  *text = NULL;
  for (attempt = 0; attempt < kFetchAttempts; ++attempt) {
    uint32_t size = 0;
    int32_t status = 0;
    uint32_t result;
    // The extra byte is kept out of the capacity told to the service, so the terminating NUL fits
    // even when the text fills the buffer exactly.
    char* buffer = (char*)malloc((size_t)capacity + 1);
    if (buffer == NULL) {
      return EX_RESULT_NO_MEMORY;
    }
    result = service(handle, buffer, capacity, &size, &status);
    if (result == VORN_RESULT_OK && size <= capacity) {
      buffer[size] = '\0';
      *text = buffer;
      return VORN_RESULT_OK;
    }
    free(buffer);
    /* Either answer to a buffer that is too small: a result saying so, or success with a larger size. */
    if (result != VORN_RESULT_OK && result != VORN_RESULT_BUFFER_TOO_SMALL) {
      return result;
    }
    // A retry only helps if the service asks for more than it was given. UINT32_MAX is refused
    // because adding the NUL's byte would wrap to 0 where size_t has 32 bits.
    if (size <= capacity || size == UINT32_MAX) {
      return EX_RESULT_HOST_SERVICE;
    }
    capacity = size;
  }
  return EX_RESULT_HOST_SERVICE;
}

uint32_t exAnswerText(const char* text, char* buffer, uint32_t capacity, uint32_t* size) {
  size_t length = strlen(text);
  if (length > UINT32_MAX) {
    length = UINT32_MAX;
  }
  // Set before the fit check, so a caller can pass capacity 0 to learn the size and then call
  // again with a large enough buffer.
  if (size != NULL) {
    *size = (uint32_t)length;
  }
  if (length > capacity || (length > 0 && buffer == NULL)) {
    return VORN_RESULT_BUFFER_TOO_SMALL;
  }
  /* An empty text may meet a null buffer (capacity 0), which memcpy must never be handed. */
  if (length > 0) {
    memcpy(buffer, text, length);
  }
  return VORN_RESULT_OK;
}

unsigned char* exCopyValue(const unsigned char* bytes, uint32_t length) {
  // malloc(0) may return null, which a caller would take for exhausted memory.
  unsigned char* copy = (unsigned char*)malloc(length > 0 ? length : 1);
  if (copy != NULL && length > 0) {
    memcpy(copy, bytes, length);
  }
  return copy;
}

void exFreeValues(unsigned char** values, uint32_t count) {
  uint32_t i;
  for (i = 0; i < count; ++i) {
    free(values[i]);
    // Clearing the entry keeps a second pass over the same array from freeing it twice; entries
    // that are already null pass through free harmlessly.
    values[i] = NULL;
  }
}

VornXML exLoadDocument(const VornRuntime* runtime, const VornHost* host, const char* text, const char* root) {
  VornXML document = NULL;
  const char* name;
  if (host == NULL || host->LoadXMLFromContents == NULL ||
      host->LoadXMLFromContents(host->handle, text, &document) != 0 || document == NULL) {
    return NULL;
  }
  name = runtime->xmlRootName(document);
  if (!runtime->xmlIsValid(document) || name == NULL || strcmp(name, root) != 0) {
    // A document that parsed but has the wrong root is released here, so the caller owns something
    // only when the result is not null.
    runtime->xmlRelease(document);
    return NULL;
  }
  return document;
}

/* "Name[i]": a path to the i-th element of that name below the root. */
static void exIndexedPath(char* path, size_t capacity, const char* name, uint32_t i) {
  // Indexes count from 0. The longest path, "Parameter[4294967295]", takes 22 bytes with its NUL
  // and so fits the callers' 32.
  snprintf(path, capacity, "%s[%lu]", name, (unsigned long)i);
}

// Scans the elements in document order, so the first of two parameters with the same name wins.
// Elements without a name attribute are passed over.
const char* exParameter(const VornRuntime* runtime, VornXML parameters, const char* name) {
  uint32_t count = runtime->xmlCount(parameters, "Parameter");
  uint32_t i;
  for (i = 0; i < count; ++i) {
    char path[32];
    const char* found;
    exIndexedPath(path, sizeof path, "Parameter", i);
    found = runtime->xmlAttribute(parameters, path, "name");
    if (found != NULL && strcmp(found, name) == 0) {
      return runtime->xmlText(parameters, path);
    }
  }
  return NULL;
}

int exReadCount(const char* text, uint32_t fallback, uint32_t* out) {
  char* end = NULL;
  unsigned long value;
  if (text == NULL) {
    *out = fallback;
    return 1;
  }
  // strtoul itself would accept leading spaces and a sign, and would turn "-1" into a huge count;
  // demanding a digit first rules these out.
  if (text[0] < '0' || text[0] > '9') {
    return 0;
  }
  value = strtoul(text, &end, 10);
  // For "12x" the end pointer stops at the x, so the text is refused; *out stays untouched on
  // refusal.
  if (*end != '\0' || value == 0 || value > UINT32_MAX) {
    return 0;
  }
  *out = (uint32_t)value;
  return 1;
}

static char* exDuplicate(const char* text) {
  size_t length = strlen(text);
  char* copy = (char*)malloc(length + 1);
  if (copy != NULL) {
    memcpy(copy, text, length + 1);
  }
  return copy;
}

int exReadColumns(const VornRuntime* runtime, VornXML model, ExColumns* columns) {
  uint32_t count = runtime->xmlCount(model, "Column");
  uint32_t i;
  columns->count = 0;
  // Zeroed, and never of size 0: a model without columns then still gets a non-null array, and
  // null keeps meaning that memory ran out.
  columns->names = (char**)calloc(count > 0 ? count : 1, sizeof(char*));
  columns->types = (char**)calloc(count > 0 ? count : 1, sizeof(char*));
  if (columns->names == NULL || columns->types == NULL) {
    exFreeColumns(columns);
    return 0;
  }
  for (i = 0; i < count; ++i) {
    char path[32];
    const char* name;
    const char* type;
    exIndexedPath(path, sizeof path, "Column", i);
    name = runtime->xmlAttribute(model, path, "name");
    type = runtime->xmlAttribute(model, path, "type");
    if (name == NULL) {
      exFreeColumns(columns);
      return 0;
    }
    columns->names[i] = exDuplicate(name);
    columns->types[i] = exDuplicate(type != NULL ? type : "text");
    // Counted before the check, so that exFreeColumns also releases a pair of which only one copy
    // succeeded.
    columns->count = i + 1;
    if (columns->names[i] == NULL || columns->types[i] == NULL) {
      exFreeColumns(columns);
      return 0;
    }
  }
  return 1;
}

// Needs a struct that exReadColumns has filled or that is zeroed. The reset at the end makes a
// repeated call harmless.
void exFreeColumns(ExColumns* columns) {
  uint32_t i;
  for (i = 0; i < columns->count; ++i) {
    free(columns->names[i]);
    free(columns->types[i]);
  }
  free(columns->names);
  free(columns->types);
  columns->names = NULL;
  columns->types = NULL;
  columns->count = 0;
}

int64_t exFindColumn(const ExColumns* columns, const char* name) {
  uint32_t i;
  for (i = 0; i < columns->count; ++i) {
    if (strcmp(columns->names[i], name) == 0) {
      return (int64_t)i;
    }
  }
  return -1;
}

// Gathers all digits in one mantissa and divides once: "-3.50" gives mantissa 350 and scale 100,
// hence -3.5 with 2 decimals. "5." passes with 0 decimals. The outputs are written only on
// success.
int exParseDecimal(const unsigned char* bytes, uint32_t length, double* value, int* decimals) {
  uint32_t i = 0;
  double mantissa = 0.0;
  double scale = 1.0;
  int digits = 0;
  int fraction = 0;
  int negative = 0;
  if (bytes == NULL) {
    return 0;
  }
  if (i < length && (bytes[i] == '+' || bytes[i] == '-')) {
    negative = bytes[i] == '-';
    ++i;
  }
  for (; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i, ++digits) {
    mantissa = mantissa * 10.0 + (bytes[i] - '0');
  }
  if (i < length && bytes[i] == '.') {
    for (++i; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i, ++digits, ++fraction) {
      mantissa = mantissa * 10.0 + (bytes[i] - '0');
      scale *= 10.0;
    }
  }
  /* Hundreds of digits overflow the double: such a text is not a number this module can sum. */
  if (i != length || digits == 0 || !isfinite(mantissa) || !isfinite(scale)) {
    return 0;
  }
  /* Both are exact for up to 15 significant digits, so the quotient is the correctly rounded value. */
  *value = (negative ? -mantissa : mantissa) / scale;
  *decimals = fraction;
  return 1;
}

// The capacity must be at least 1, because out[0] is read after printing.
void exFormatDecimal(double value, int decimals, char* out, size_t capacity) {
  if (decimals < 0) {
    decimals = 0;
  } else if (decimals > 9) {
    decimals = 9;
  }
  snprintf(out, capacity, "%.*f", decimals, value);
  /* A small negative value may round to zero: print it without the sign. */
  if (out[0] == '-' && strspn(out + 1, "0.") == strlen(out + 1)) {
    // For "-0.00" the length of 5 covers the four remaining characters and the NUL; the ranges
    // overlap, hence memmove.
    memmove(out, out + 1, strlen(out));
  }
}

#if defined(__GNUC__) || defined(__clang__)
void exFlagSet(ExFlag* flag, int32_t value) { __atomic_store_n(&flag->value, value, __ATOMIC_SEQ_CST); }
int32_t exFlagGet(const ExFlag* flag) { return __atomic_load_n(&flag->value, __ATOMIC_SEQ_CST); }
#elif defined(_MSC_VER)
void exFlagSet(ExFlag* flag, int32_t value) { _InterlockedExchange((volatile long*)&flag->value, value); }
int32_t exFlagGet(const ExFlag* flag) {
  // Exchanging 0 for 0 never alters the value, so this is an atomic read. The cast drops const
  // because the intrinsic takes a writable pointer.
  return (int32_t)_InterlockedCompareExchange((volatile long*)&flag->value, 0, 0);
}
#else
#error "exFlagSet/exFlagGet need atomics: build with GCC, Clang or MSVC, or use C11 <stdatomic.h>"
#endif

uint64_t exMilliseconds(void) {
#if defined(_WIN32)
  return (uint64_t)GetTickCount64();
#else
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 345678901 ns give
  // 2345.
  return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
#endif
}

void exPaceStart(ExProgressPace* pace, uint32_t everyRows, uint32_t intervalMs) {
  pace->everyRows = everyRows;
  pace->intervalMs = intervalMs;
  pace->lastMs = exMilliseconds();
  pace->lastRows = UINT64_MAX; /* nothing reported yet */
}

// With everyRows 100, counts 100 and 200 are due and 250 is not. A count of 0 is also due in that
// mode, and a caller that steps over a multiple gets no report for it.
int exPaceDue(ExProgressPace* pace, uint64_t rows) {
  if (pace->everyRows != 0) {
    if (rows % pace->everyRows != 0) {
      return 0;
    }
  } else {
    uint64_t now = exMilliseconds();
    if (now - pace->lastMs < pace->intervalMs) {
      return 0;
    }
    // The next interval runs from this report, so a late call is not followed by a burst of
    // catch-up reports.
    pace->lastMs = now;
  }
  pace->lastRows = rows;
  return 1;
}

// After a last report at 200, a final count of 250 is pending and 200 is not. The initial
// UINT64_MAX makes even a run of 0 rows pending. Nothing is recorded here, so asking again gives
// the same answer.
int exPacePending(const ExProgressPace* pace, uint64_t rows) { return pace->lastRows != rows; }
