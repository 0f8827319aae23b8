// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Internals of vorn_test_module, the scriptable module that tests drive through
// vorn_component_request (command language: README.md). Module-wide settings (overridden results,
// statuses and texts, faults, hooks) sit behind one mutex because vorn_component_cancelExecution
// reads them on a second thread; a component's own fields belong to the thread serving its calls,
// except `cancelled` and `cancels`.
#pragma once

#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn/module.h>

// Results of this module's own making (every other one passes through from the host).
enum {
  TM_RESULT_BAD_COMMAND = 3,        // vorn_component_request: a line was not understood
  TM_RESULT_TOO_SMALL = 4,          // a buffer operation: capacity below the needed size
  TM_RESULT_CANCEL_TIMEOUT = 5,     // beginExecution under block-until-cancel: no cancel in 10 s
  TM_RESULT_NO_VALUE = 6,           // getRecordValue: no current row or column out of range
  TM_RESULT_UNKNOWN_COMPONENT = 7,  // a component handle that is not (or no longer) live
  TM_RESULT_OUT_OF_MEMORY = 8,
};

// The 21 operations, in VornModuleApi order.
enum {
  TM_OP_INITIALISE,
  TM_OP_GET_MODULE_INFORMATION,
  TM_OP_CREATE_COMPONENT,
  TM_OP_CREATE_PEER,
  TM_OP_CONFIGURE,
  TM_OP_GET_DATA_MODEL,
  TM_OP_GET_EXECUTION_REQUIREMENTS,
  TM_OP_BEGIN_EXECUTION,
  TM_OP_END_EXECUTION,
  TM_OP_CANCEL_EXECUTION,
  TM_OP_BEGIN_INTERACTION,
  TM_OP_END_INTERACTION,
  TM_OP_REQUEST,
  TM_OP_GET_REQUEST_REPLY,
  TM_OP_NEXT_RECORD,
  TM_OP_GET_RECORD_VALUE,
  TM_OP_BULK_FETCH,
  TM_OP_GET_ERROR_DETAIL,
  TM_OP_GET_SQL_GENERATION,
  TM_OP_GET_CATALOGUE_INFORMATION,
  TM_OP_DESTROY_COMPONENT,
  TM_OP_COUNT
};

enum { TM_FAULT_NONE, TM_FAULT_CRASH, TM_FAULT_ABORT, TM_FAULT_EXIT, TM_FAULT_HANG };

enum { TM_MAX_NULLS = 32 };

// A growable byte string, always NUL-terminated when data is not null.
typedef struct TmText {
  char* data;
  size_t length;
  size_t capacity;
} TmText;

void tmTextAppend(TmText* text, const char* bytes, size_t count);
// The C runtime's printf on Windows does not know every C99 conversion: the module uses the ANSI one
// of mingw-w64 there (__USE_MINGW_ANSI_STDIO), whose checks are GNU's.
#if defined(__MINGW_PRINTF_FORMAT)
#define TM_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define TM_PRINTF_FORMAT printf
#endif
void tmTextPrintf(TmText* text, const char* format, ...) __attribute__((format(TM_PRINTF_FORMAT, 2, 3)));
// Printable ASCII stays; "\" becomes "\\", "," and "|" and every other byte "\xNN".
void tmTextAppendEscaped(TmText* text, const unsigned char* bytes, size_t count);
void tmTextClear(TmText* text);
void tmTextFree(TmText* text);
// Decodes "\xNN", "\\", "\n", "\t" and "\s" (space) in place; returns the decoded length.
size_t tmDecodeEscapes(char* text);

typedef struct TmComponent {
  struct TmComponent* next;
  VornContext* context;
  char* text;
  int32_t peerValue;
  int isPeer;
  VornIterator* iterator;
  VornProgress* progress;
  VornChannel* channel;
  atomic_int cancelled;
  // Cancellations that reached this component, for tests that count them on both sides.
  atomic_uint cancels;
  int blockUntilCancel;
  // The output table served by nextRecord, getRecordValue and bulkFetch.
  uint32_t rows;
  uint32_t cols;
  uint32_t nulls[TM_MAX_NULLS];
  uint32_t nullCount;
  uint32_t overreport;
  uint32_t nextRow;
  int64_t currentRow;
  char value[48];
  // Outcome of the last request (or hook), returned by getRequestReply.
  TmText reply;
  // The length argument of the request being served.
  uint32_t requestLength;
  // Status value passed into the next host service call.
  int32_t serviceStatus;
  VornXML xml;
} TmComponent;

typedef struct TmSettings {
  int resultSet[TM_OP_COUNT];
  uint32_t result[TM_OP_COUNT];
  int statusSet[TM_OP_COUNT];
  int32_t status[TM_OP_COUNT];
  char* text[TM_OP_COUNT];
  char* hook[TM_OP_COUNT];
  int fault[TM_OP_COUNT];
  int faultCode[TM_OP_COUNT];
} TmSettings;

typedef struct TmModule {
  pthread_mutex_t lock;
  const VornRuntime* runtime;
  VornHost* host;
  TmComponent* components;
  TmSettings settings;
} TmModule;

extern TmModule tmModule;

// Full operation name ("vorn_component_getDataModel").
const char* tmOperationName(int operation);
// Accepts the full name or the name without its "vorn_component_" / "vorn_" prefix; -1 when unknown.
int tmFindOperation(const char* name);
// Performs a fault now: SIGSEGV (default action), abort, _exit(code) or sleeping forever.
void tmPerformFault(int kind, int code);

// One command line being parsed.
typedef struct TmLine {
  char* cursor;  // the unread rest of the line
} TmLine;

// The next space-separated token, NUL-terminated in place; null when the line is used up.
char* tmToken(TmLine* line);
// The rest of the line, escapes decoded in place; `length` gets its byte count.
char* tmRest(TmLine* line, size_t* length);
// Decimal (or 0x hex) numbers in range; 0 when the token is missing or bad.
int tmU32(const char* token, uint32_t* out);
int tmI32(const char* token, int32_t* out);

// Performs the host service command `name`. Returns 1 when done, 0 when it failed (the reply says
// why), -1 when `name` is not a service command.
int tmServiceCommand(TmComponent* component, const char* name, TmLine* line, TmText* out);
// The same for the process commands (test_module_process.c).
int tmProcessCommand(const char* name, TmLine* line, TmText* out);
// The platform's part of them (test_module_process_posix.c, _win32.c): "spawn-helper", and ending
// this process at once, as SIGKILL does.
int tmSpawnHelper(TmText* out);
void tmKillSelf(void);
// The same for the containment commands (test_module_containment.c).
int tmContainmentCommand(const char* name, TmLine* line, TmText* out);
// The containment commands one platform alone has (test_module_containment_posix.c, _win32.c); -1
// for a name it does not know.
int tmPlatformContainmentCommand(const char* name, TmLine* line, TmText* out);
// The name of an errno value for the replies ("EAGAIN"; "other" for one not listed).
const char* tmErrnoName(int error);

// Entering and leaving a component operation (test_module.c): tmEnter performs a pending fault,
// checks the handle (null when unknown) and runs the operation's hook; tmFinish applies an
// overridden result and status.
TmComponent* tmEnter(int operation, void* handle);
uint32_t tmFinish(int operation, uint32_t natural, int32_t* status);

// The record operations (test_module_records.c).
uint32_t tm_nextRecord(void* handle, int32_t* status);
uint32_t tm_getRecordValue(void* handle, uint32_t column, const unsigned char** value, uint32_t* length,
                           int32_t* status);
uint32_t tm_bulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                      uint32_t* valuesPerRow, uint32_t* rows, int32_t* status);

// The "shm" commands on the remote's shared objects (test_module_objects.c): 1 when done, 0 when
// the command was malformed. tmKeepSharedObjects opens all nine by name and keeps the descriptors.
int tmObjectCommand(TmLine* line, TmText* out);
void tmKeepSharedObjects(void);

// Runs each line of `script` (up to `length` bytes) as a command, appending one reply line per
// command to `out`. Returns 0, or TM_RESULT_BAD_COMMAND when any line failed.
uint32_t tmRunScript(TmComponent* component, const char* script, size_t length, TmText* out);
