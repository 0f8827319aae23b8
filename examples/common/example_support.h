// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Helpers the example modules share: asking the host for a whole text, answering a buffer
// operation, copying values into blocks that pass to the program, reading the Parameters and
// DataModel documents through the XML runtime, decimal numbers, and a flag that the cancellation
// thread and the main thread may both touch. Plain C99, usable from C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vorn/module.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the examples' own making. Every result the program adds itself is below 100. */
#define EX_RESULT_BAD_PARAMETER 100u /* a parameter is missing or malformed, or names no input column */
#define EX_RESULT_HOST_SERVICE 101u  /* a host service failed, or its text is not the expected document */
#define EX_RESULT_NO_MEMORY 102u
#define EX_RESULT_OUT_OF_ORDER 103u  /* the call does not fit the component's state (not configured...) */
#define EX_RESULT_BAD_REQUEST 104u   /* an interaction request that is not understood */
#define EX_RESULT_INPUT_CHANGED 105u /* a second pass over the input did not see the rows of the first */
#define EX_RESULT_INTERNAL 106u      /* an unexpected failure inside the module */

/*
 * Asks a buffer service (GetParameters, GetDataModel, ...) for its whole text, growing the buffer
 * to the size the host reports. On VORN_RESULT_OK, *text is a malloc'd NUL-terminated copy for the
 * caller to free; otherwise *text is null and the host's result (or EX_RESULT_NO_MEMORY, or
 * EX_RESULT_HOST_SERVICE when the host keeps asking for more) is returned.
 */
uint32_t exFetchText(VornBufferServiceFn service, int32_t handle, char** text);

/*
 * Answers a buffer operation with a NUL-terminated text: the size always; the bytes (no NUL) and
 * VORN_RESULT_OK when they fit, else nothing written and VORN_RESULT_BUFFER_TOO_SMALL.
 */
uint32_t exAnswerText(const char* text, char* buffer, uint32_t capacity, uint32_t* size);

/*
 * A malloc'd copy of a value, for the array of vorn_component_bulkFetch: its ownership passes to
 * the program. At least one byte is allocated, so an empty value is never confused with null.
 * Null when memory ran out.
 */
unsigned char* exCopyValue(const unsigned char* bytes, uint32_t length);

/* Frees the first `count` entries of a bulkFetch array (after a failure part way through). */
void exFreeValues(unsigned char** values, uint32_t count);

/*
 * Parses text into a new document with the host's LoadXMLFromContents and checks its root
 * element. Returns the document (release it with runtime->xmlRelease), or null when the text is
 * not such a document.
 */
VornXML exLoadDocument(const VornRuntime* runtime, const VornHost* host, const char* text, const char* root);

/* The value of parameter `name` in a <Parameters> document, owned by the document; null if absent. */
const char* exParameter(const VornRuntime* runtime, VornXML parameters, const char* name);

/* A positive count in decimal (a parameter's text): 1 with *out set, `fallback` when text is null; 0 when
 * malformed. */
int exReadCount(const char* text, uint32_t fallback, uint32_t* out);

/* The columns of a <DataModel> document. */
typedef struct ExColumns {
  uint32_t count;
  char** names; /* malloc'd copies */
  char** types; /* malloc'd copies; "text" when the column names no type */
} ExColumns;

/* Reads every Column of a DataModel document. 1 when done; 0 when a column has no name or memory ran out. */
int exReadColumns(const VornRuntime* runtime, VornXML model, ExColumns* columns);
void exFreeColumns(ExColumns* columns);
/* The index of the column called `name`, or -1. */
int64_t exFindColumn(const ExColumns* columns, const char* name);

/*
 * A decimal number: an optional sign, then digits with an optional fraction ("12", "-3.50",
 * ".5"); no exponent, no spaces. Returns 1 for such a number, with its value and the count of
 * digits after the point; 0 otherwise.
 */
int exParseDecimal(const unsigned char* bytes, uint32_t length, double* value, int* decimals);
/* Writes value with `decimals` digits after the point (0 to 9), never as "-0". */
void exFormatDecimal(double value, int decimals, char* out, size_t capacity);

/* A flag set on one thread and read on another (vorn_component_cancelExecution's thread). */
typedef struct ExFlag {
  int32_t value;
} ExFlag;
void exFlagSet(ExFlag* flag, int32_t value);
int32_t exFlagGet(const ExFlag* flag);

/*
 * When to report progress: every `everyRows` rows when that is not 0, else by time, at most once
 * every `intervalMs` milliseconds (a few times a second keeps a display alive without a message to
 * the host every few rows). The last count is reported once more at the end unless it already was.
 */
typedef struct ExProgressPace {
  uint32_t everyRows;
  uint32_t intervalMs;
  uint64_t lastMs;
  uint64_t lastRows;
} ExProgressPace;
/* Starts counting from 0 rows, now. */
void exPaceStart(ExProgressPace* pace, uint32_t everyRows, uint32_t intervalMs);
/* 1 when `rows` (done so far) is due to be reported now; the report is then taken as made. */
int exPaceDue(ExProgressPace* pace, uint64_t rows);
/* 1 when `rows` differs from the last count reported, or nothing was reported yet: the final report. */
int exPacePending(const ExProgressPace* pace, uint64_t rows);
/* A clock that never goes back, in milliseconds from an arbitrary start. */
uint64_t exMilliseconds(void);

#ifdef __cplusplus
} /* extern "C" */
#endif
