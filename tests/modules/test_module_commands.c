// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The command interpreter of vorn_test_module: settings, faults, hooks, the output table and the
// plumbing around the host service commands (test_module_services.c). Grammar: README.md.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_module.h"

// Turns the text of a request into changes to the module-wide settings, to the component's own
// fields, or into calls of the service, process and containment commands. tmRunScript cuts the
// script into lines and tmRunLine picks a handler by the first word. The handlers share one TmLine
// whose cursor moves forward as tokens are read, and they append their reply to the same TmText.
// They return 1 or 0, which tmRunLine turns into 0 or TM_RESULT_BAD_COMMAND. Settings change only
// under tmModule.lock, while component fields are written without it.
enum { TM_MAX_FILL = 64 * 1024 * 1024 };

// The operations in the table's slot order. C cannot read the protocol's catalogue; the wrapper's
// EachOperationReachesItsOwnSlot test holds this list to it, name by name.
static const char* const kOperationNames[TM_OP_COUNT] = {
    "vorn_initialise",
    "vorn_getModuleInformation",
    "vorn_create_component",
    "quorext_create_peer",
    "vorn_component_configure",
    "vorn_component_getDataModel",
    "vorn_component_getExecutionRequirements",
    "vorn_component_beginExecution",
    "vorn_component_endExecution",
    "vorn_component_cancelExecution",
    "vorn_component_beginInteraction",
    "vorn_component_endInteraction",
    "vorn_component_request",
    "vorn_component_getRequestReply",
    "vorn_component_nextRecord",
    "vorn_component_getRecordValue",
    "vorn_component_bulkFetch",
    "vorn_component_getErrorDetail",
    "vorn_component_getSQLGeneration",
    "vorn_component_getCatalogueInformation",
    "vorn_destroy_component",
};

const char* tmOperationName(int operation) {
  return operation >= 0 && operation < TM_OP_COUNT ? kOperationNames[operation] : "?";
}

// Strips each prefix in turn and compares what is left, so "configure", "component_configure" and
// "vorn_component_configure" all find TM_OP_CONFIGURE. The empty prefix is what lets the full name
// match.
int tmFindOperation(const char* name) {
  static const char* const prefixes[] = {"vorn_component_", "vorn_", ""};
  for (int op = 0; op < TM_OP_COUNT; ++op) {
    for (size_t p = 0; p < sizeof prefixes / sizeof prefixes[0]; ++p) {
      size_t n = strlen(prefixes[p]);
      if (strncmp(kOperationNames[op], prefixes[p], n) == 0 && strcmp(kOperationNames[op] + n, name) == 0) {
        return op;
      }
    }
  }
  return -1;
}

// These operations answer with text, so tmSet accepts "text" and "fill" for them alone.
static int tmIsBufferOperation(int op) {
  return op == TM_OP_GET_MODULE_INFORMATION || op == TM_OP_GET_DATA_MODEL ||
         op == TM_OP_GET_EXECUTION_REQUIREMENTS || op == TM_OP_GET_REQUEST_REPLY ||
         op == TM_OP_GET_ERROR_DETAIL || op == TM_OP_GET_SQL_GENERATION ||
         op == TM_OP_GET_CATALOGUE_INFORMATION;
}

// Replaces a malloc'd setting under the module lock; takes `value`.
static void tmSwapSetting(char** slot, char* value) {
  // The lock covers just the exchange of pointers; the old string is freed after it, when the slot
  // no longer leads to it. A null value empties the slot.
  pthread_mutex_lock(&tmModule.lock);
  char* old = *slot;
  *slot = value;
  pthread_mutex_unlock(&tmModule.lock);
  free(old);
}

static void tmClearSettings(void) {
  pthread_mutex_lock(&tmModule.lock);
  // The struct copy takes over the text and hook pointers, so zeroing the settings loses none of
  // them and the frees can wait until the lock is released. All zero means no override, no hook
  // and TM_FAULT_NONE. Component fields such as rows or blockUntilCancel stay as they are.
  TmSettings old = tmModule.settings;
  memset(&tmModule.settings, 0, sizeof tmModule.settings);
  pthread_mutex_unlock(&tmModule.lock);
  for (int op = 0; op < TM_OP_COUNT; ++op) {
    free(old.text[op]);
    free(old.hook[op]);
  }
}

// "set result|status|text|fill <operation> <value>".
static int tmSet(TmLine* line, TmText* out) {
  const char* what = tmToken(line);
  const char* name = tmToken(line);
  int op = name != NULL ? tmFindOperation(name) : -1;
  // The comma operator writes the reply and then yields 0, the handlers' value for failure.
  if (what == NULL || op < 0)
    return tmTextPrintf(out, "error usage: set result|status|text|fill operation value"), 0;
  if (strcmp(what, "result") == 0 || strcmp(what, "status") == 0) {
    uint32_t result = 0;
    int32_t status = 0;
    const char* token = tmToken(line);
    int isResult = what[0] == 'r';
    // A result is unsigned and a status signed, hence the two parsers. The number is checked
    // before the lock is taken, so a bad one leaves the settings untouched.
    if (isResult ? !tmU32(token, &result) : !tmI32(token, &status))
      return tmTextPrintf(out, "error bad number"), 0;
    pthread_mutex_lock(&tmModule.lock);
    if (isResult) {
      // The separate flag lets 0 be an override too. Flag and value change under one lock, so a
      // reader holding it never sees one without the other.
      tmModule.settings.resultSet[op] = 1;
      tmModule.settings.result[op] = result;
    } else {
      tmModule.settings.statusSet[op] = 1;
      tmModule.settings.status[op] = status;
    }
    pthread_mutex_unlock(&tmModule.lock);
    return tmTextPrintf(out, "ok"), 1;
  }
  if (!tmIsBufferOperation(op)) return tmTextPrintf(out, "error %s has no text", tmOperationName(op)), 0;
  char* text = NULL;
  if (strcmp(what, "text") == 0) {
    size_t length = 0;
    // tmRest points into the line's buffer, which is freed after the command has run, so the
    // setting needs a copy of its own.
    text = strdup(tmRest(line, &length));
  } else if (strcmp(what, "fill") == 0) {
    uint32_t count = 0;
    if (!tmU32(tmToken(line), &count) || count > TM_MAX_FILL)
      return tmTextPrintf(out, "error bad fill size"), 0;
    text = malloc((size_t)count + 1);
    // The letters a to z repeat: a count of 28 gives the alphabet followed by "ab". A failed
    // malloc skips the loop and is reported by the check shared with "text".
    for (uint32_t i = 0; text != NULL && i < count; ++i) text[i] = (char)('a' + i % 26);
    if (text != NULL) text[count] = '\0';
  } else {
    return tmTextPrintf(out, "error usage: set result|status|text|fill operation value"), 0;
  }
  if (text == NULL) return tmTextPrintf(out, "error out of memory"), 0;
  tmSwapSetting(&tmModule.settings.text[op], text);
  return tmTextPrintf(out, "ok"), 1;
}

// "fault <operation> crash|abort|exit [code]|hang".
static int tmFault(TmLine* line, TmText* out) {
  const char* name = tmToken(line);
  const char* kindName = tmToken(line);
  int op = name != NULL ? tmFindOperation(name) : -1;
  int kind = TM_FAULT_NONE;
  int32_t code = 3;
  if (kindName != NULL) {
    if (strcmp(kindName, "crash") == 0) kind = TM_FAULT_CRASH;
    if (strcmp(kindName, "abort") == 0) kind = TM_FAULT_ABORT;
    if (strcmp(kindName, "exit") == 0) kind = TM_FAULT_EXIT;
    if (strcmp(kindName, "hang") == 0) kind = TM_FAULT_HANG;
  }
  const char* codeToken = tmToken(line);
  // A code is parsed after any kind, not just "exit", and a bad one refuses the whole command.
  // Without a code, 3 is stored.
  if (op < 0 || kind == TM_FAULT_NONE || (codeToken != NULL && !tmI32(codeToken, &code))) {
    return tmTextPrintf(out, "error usage: fault operation crash|abort|exit [code]|hang"), 0;
  }
  pthread_mutex_lock(&tmModule.lock);
  tmModule.settings.fault[op] = kind;
  tmModule.settings.faultCode[op] = (int)code;
  pthread_mutex_unlock(&tmModule.lock);
  return tmTextPrintf(out, "ok"), 1;
}

// "rows R cols C [null i]... [overreport K]".
static int tmRows(TmComponent* component, TmLine* line, TmText* out) {
  uint32_t rows = 0;
  uint32_t cols = 0;
  const char* colsWord = NULL;
  // The order of the tests is the order of the tokens: R, the word "cols", then C. Evaluation
  // stops at the first mismatch.
  if (!tmU32(tmToken(line), &rows) || (colsWord = tmToken(line)) == NULL || strcmp(colsWord, "cols") != 0 ||
      !tmU32(tmToken(line), &cols) || cols > 100000) {
    return tmTextPrintf(out, "error usage: rows R cols C [null i]... [overreport K]"), 0;
  }
  // Starting from zero keeps the nulls of an earlier "rows" command out of the new table.
  component->nullCount = 0;
  component->overreport = 0;
  for (const char* word = tmToken(line); word != NULL; word = tmToken(line)) {
    uint32_t value = 0;
    if (!tmU32(tmToken(line), &value)) return tmTextPrintf(out, "error bad number after %s", word), 0;
    // The count check keeps writes inside nulls[]. Once 32 are stored, a further "null" falls
    // through to the last branch and is refused as an unknown option.
    if (strcmp(word, "null") == 0 && component->nullCount < TM_MAX_NULLS) {
      component->nulls[component->nullCount++] = value;
    } else if (strcmp(word, "overreport") == 0) {
      component->overreport = value;
    } else {
      return tmTextPrintf(out, "error unknown rows option %s", word), 0;
    }
  }
  component->rows = rows;
  component->cols = cols;
  // Serving starts again at row 0, and -1 means that no row is current yet.
  component->nextRow = 0;
  component->currentRow = -1;
  return tmTextPrintf(out, "ok"), 1;
}

static void tmPrintHandle(TmText* out, const char* name, const void* table, int32_t handle) {
  if (table == NULL) {
    tmTextPrintf(out, " %s=-", name);
  } else {
    tmTextPrintf(out, " %s=%d", name, (int)handle);
  }
}

static int tmTables(TmComponent* component, TmText* out) {
  VornHost* host = tmModule.host;
  VornContext* context = component->context;
  tmTextAppend(out, "tables", 6);
  // The handle is read before tmPrintHandle can test the table, so each argument needs its own
  // null check. A missing table prints as "host=-".
  tmPrintHandle(out, "host", host, host ? host->handle : 0);
  tmPrintHandle(out, "context", context, context ? context->handle : 0);
  tmPrintHandle(out, "iterator", component->iterator, component->iterator ? component->iterator->handle : 0);
  tmPrintHandle(out, "progress", component->progress, component->progress ? component->progress->handle : 0);
  tmPrintHandle(out, "channel", component->channel, component->channel ? component->channel->handle : 0);
  if (context != NULL) {
    int reservedNull = context->reserved8 == NULL && context->reserved9 == NULL &&
                       context->reserved10 == NULL && context->reserved11 == NULL &&
                       context->reserved12 == NULL;
    tmTextPrintf(out, " reserved=%s", reservedNull ? "null" : "set");
  }
  return 1;
}

// Carries a command to the new thread and its outcome back. It lives on tmOnThread's stack, and
// line points into the caller's buffer, so neither may go away before the join.
typedef struct TmThreadJob {
  TmComponent* component;
  char* line;
  TmText out;
  uint32_t result;
} TmThreadJob;

// Declared ahead because "thread" and "repeat" run their command through it again, which lets them
// nest, as in "repeat 3 thread status 1".
static uint32_t tmRunLine(TmComponent* component, char* text, TmText* out);

static void* tmLineThread(void* argument) {
  TmThreadJob* job = argument;
  job->result = tmRunLine(job->component, job->line, &job->out);
  return NULL;
}

// "thread <command>": the command on a new thread, joined before the reply.
static int tmOnThread(TmComponent* component, TmLine* line, TmText* out) {
  // The job keeps the start of the nested command; the cursor then moves to the end, so the line
  // counts as used up here.
  TmThreadJob job = {component, line->cursor, {0}, 0};
  line->cursor += strlen(line->cursor);
  pthread_t thread;
  if (pthread_create(&thread, NULL, tmLineThread, &job) != 0) return tmTextPrintf(out, "error no thread"), 0;
  // Only after the join are out and result complete and free to be read on this thread.
  pthread_join(thread, NULL);
  tmTextAppend(out, "thread ", 7);
  tmTextAppend(out, job.out.data != NULL ? job.out.data : "", job.out.length);
  tmTextFree(&job.out);
  return job.result == 0;
}

// "repeat <n> <command>": the command n times in a row, stopping at the first that fails; the reply
// is "repeat done=<runs> last=<the last run's reply>".
static int tmRepeat(TmComponent* component, TmLine* line, TmText* out) {
  uint32_t count = 0;
  if (!tmU32(tmToken(line), &count)) return tmTextPrintf(out, "error usage: repeat n command"), 0;
  while (*line->cursor == ' ') ++line->cursor;
  const char* command = line->cursor;
  line->cursor += strlen(line->cursor);
  TmText last = {0};
  uint32_t done = 0;
  uint32_t result = 0;
  // A failing run is counted as well: "repeat 5 status x" stops with done=1 and fails. With a
  // count of 0 nothing runs, the last reply is empty and the command succeeds.
  while (done < count && result == 0) {
    char* copy = strdup(command);  // a run takes its line apart
    if (copy == NULL) break;
    tmTextClear(&last);
    result = tmRunLine(component, copy, &last);
    free(copy);
    ++done;
  }
  tmTextPrintf(out, "repeat done=%u last=", done);
  tmTextAppend(out, last.data != NULL ? last.data : "", last.length);
  tmTextFree(&last);
  // The second test catches a failed strdup, which leaves the loop early while result is still 0.
  return result == 0 && done == count;
}

// Runs one command line (modified in place); 0 when it succeeded, else TM_RESULT_BAD_COMMAND.
static uint32_t tmRunLine(TmComponent* component, char* text, TmText* out) {
  TmLine line = {text};
  const char* name = tmToken(&line);
  int ok = 1;
  if (name == NULL) {
    tmTextPrintf(out, "error empty command");
    ok = 0;
  } else if (strcmp(name, "crash") == 0 || strcmp(name, "abort") == 0 || strcmp(name, "hang") == 0) {
    // These act at once and do not come back with a reply, whereas "fault" stores the same kinds
    // for a later operation. The first letter is enough to tell the three apart.
    tmPerformFault(name[0] == 'c' ? TM_FAULT_CRASH : name[0] == 'a' ? TM_FAULT_ABORT : TM_FAULT_HANG, 0);
  } else if (strcmp(name, "exit") == 0) {
    int32_t code = 3;
    const char* token = tmToken(&line);
    if (token != NULL && !tmI32(token, &code))
      return tmTextPrintf(out, "error bad exit code"), TM_RESULT_BAD_COMMAND;
    tmPerformFault(TM_FAULT_EXIT, (int)code);
  } else if (strcmp(name, "status") == 0) {
    // The value stays in the component for later host service calls. A bad number selects the
    // usage text, which ignores the extra argument.
    ok = tmI32(tmToken(&line), &component->serviceStatus);
    tmTextPrintf(out, ok ? "status %d" : "error usage: status n", (int)component->serviceStatus);
  } else if (strcmp(name, "set") == 0) {
    ok = tmSet(&line, out);
  } else if (strcmp(name, "clear") == 0) {
    tmClearSettings();
    tmTextPrintf(out, "ok");
  } else if (strcmp(name, "fault") == 0) {
    ok = tmFault(&line, out);
  } else if (strcmp(name, "on") == 0) {
    const char* opName = tmToken(&line);
    int op = opName != NULL ? tmFindOperation(opName) : -1;
    while (*line.cursor == ' ') ++line.cursor;
    ok = op >= 0;
    // With nothing after the operation, null is stored and the hook is removed. Otherwise the rest
    // of the line is kept unparsed.
    if (ok) tmSwapSetting(&tmModule.settings.hook[op], *line.cursor != '\0' ? strdup(line.cursor) : NULL);
    tmTextPrintf(out, ok ? "ok" : "error usage: on operation [command]");
    line.cursor += strlen(line.cursor);
  } else if (strcmp(name, "rows") == 0) {
    ok = tmRows(component, &line, out);
  } else if (strcmp(name, "block-until-cancel") == 0) {
    component->blockUntilCancel = 1;
    tmTextPrintf(out, "ok");
  } else if (strcmp(name, "cancelled") == 0) {
    tmTextPrintf(out, "cancelled=%d", atomic_load(&component->cancelled));
  } else if (strcmp(name, "cancels") == 0) {
    tmTextPrintf(out, "cancels=%u", atomic_load(&component->cancels));
  } else if (strcmp(name, "resetcancel") == 0) {
    // Only the flag is reset; the cancels counter goes on counting.
    atomic_store(&component->cancelled, 0);
    tmTextPrintf(out, "ok");
  } else if (strcmp(name, "thread") == 0) {
    ok = tmOnThread(component, &line, out);
  } else if (strcmp(name, "repeat") == 0) {
    ok = tmRepeat(component, &line, out);
  } else if (strcmp(name, "echo") == 0) {
    tmTextPrintf(out, "echo length=%u", component->requestLength);
  } else if (strcmp(name, "shm") == 0) {
    ok = tmObjectCommand(&line, out);
  } else if (strcmp(name, "tables") == 0) {
    ok = tmTables(component, out);
  } else if (strcmp(name, "info") == 0) {
    tmTextPrintf(out, "info peer=%d value=%d text=", component->isPeer, (int)component->peerValue);
    // Escaping keeps a line break in the creation text from splitting the reply.
    tmTextAppendEscaped(out, (const unsigned char*)component->text, strlen(component->text));
  } else {
    // Each group returns -1 for a name it does not know, which passes the command on to the next.
    // A 0 ends the search, since that group has already written its error.
    int done = tmServiceCommand(component, name, &line, out);
    if (done < 0) done = tmProcessCommand(name, &line, out);
    if (done < 0) done = tmContainmentCommand(name, &line, out);
    if (done < 0) tmTextPrintf(out, "error unknown command %s", name);
    ok = done > 0;
  }
  return ok ? 0 : TM_RESULT_BAD_COMMAND;
}

uint32_t tmRunScript(TmComponent* component, const char* script, size_t length, TmText* out) {
  uint32_t result = 0;
  size_t start = 0;
  int first = 1;
  while (start < length) {
    size_t end = start;
    while (end < length && script[end] != '\n') ++end;
    size_t lineLength = end;
    if (lineLength > start && script[lineLength - 1] == '\r') --lineLength;
    if (lineLength > start) {
      // tmRunLine cuts its line up in place and needs a terminator, while the script is const and
      // bounded by length alone.
      char* text = malloc(lineLength - start + 1);
      if (text == NULL) return TM_RESULT_OUT_OF_MEMORY;
      memcpy(text, script + start, lineLength - start);
      text[lineLength - start] = '\0';
      // The separator goes before every reply but the first, so the output has no trailing
      // newline. Empty lines get no reply.
      if (!first) tmTextAppend(out, "\n", 1);
      first = 0;
      // A failed line does not stop the script: "status x" followed by "status 2" gives two
      // replies and TM_RESULT_BAD_COMMAND.
      if (tmRunLine(component, text, out) != 0) result = TM_RESULT_BAD_COMMAND;
      free(text);
    }
    // Steps over the newline. After a last line without one, start becomes length + 1, which ends
    // the loop too.
    start = end + 1;
  }
  return result;
}
