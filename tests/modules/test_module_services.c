// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host service commands of vorn_test_module: each calls one entry of the tables the module was
// given and prints every output, so that a test can assert on result, status, size and bytes
// (escaped) from the host side.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_module.h"

// Guard bytes behind every buffer handed to a host service: a write past the capacity shows.
enum { TM_GUARD = 16, TM_MAX_CAPACITY = 64 * 1024 * 1024, TM_MAX_THREADS = 64 };
// Besides filling guards, the address of this byte serves as a marker pointer: an output that
// still points here was not written by the service.
static const unsigned char kGuardByte = 0xA5;
// Preset in size and length outputs before a call, so that a service that leaves them alone can be
// told from one that writes 0.
static const uint32_t kUntouchedSize = 0xFFFFFFFFu;

// A buffer of `capacity` zero bytes followed by the guard.
static char* tmGuardedBuffer(uint32_t capacity) {
  // The cast widens the sum to size_t before the guard is added. The caller frees the buffer, and
  // gets NULL when the allocation fails.
  char* buffer = malloc((size_t)capacity + TM_GUARD);
  if (buffer != NULL) {
    memset(buffer, 0, capacity);
    memset(buffer + capacity, kGuardByte, TM_GUARD);
  }
  return buffer;
}

// capacity must be the one the buffer was allocated with, because the guard is found by that
// offset. With capacity 0 the guard begins at the first byte.
static const char* tmGuardState(const char* buffer, uint32_t capacity) {
  for (size_t i = 0; i < TM_GUARD; ++i) {
    if ((unsigned char)buffer[capacity + i] != kGuardByte) return "broken";
  }
  return "ok";
}

// Prints " size=... guard=... data=..." for a buffer service's outputs.
static void tmPrintBuffer(TmText* out, const char* buffer, uint32_t capacity, uint32_t size, int sizeGiven) {
  if (sizeGiven) {
    tmTextPrintf(out, " size=%u", size);
  } else {
    tmTextAppend(out, " size=none", 10);
  }
  // The reported size may exceed the capacity, so it is clamped before the bytes are read: size
  // 100 with capacity 64 shows 64 bytes. An untouched or withheld size shows none, since nothing
  // then says how many bytes count.
  uint32_t shown = sizeGiven && size != kUntouchedSize ? (size < capacity ? size : capacity) : 0;
  tmTextPrintf(out, " guard=%s data=", tmGuardState(buffer, capacity));
  tmTextAppendEscaped(out, (const unsigned char*)buffer, shown);
}

// FNV-1a, 64 bits: shows which bytes arrived without keeping them.
static uint64_t tmDigest(const char* bytes, uint32_t count) {
  uint64_t hash = 14695981039346656037ull;
  // The cast to unsigned char keeps bytes above 127 from being sign-extended into the upper bits
  // of the hash. With count 0 the starting value comes back unchanged.
  for (uint32_t i = 0; i < count; ++i) hash = (hash ^ (unsigned char)bytes[i]) * 1099511628211ull;
  return hash;
}

// Zeros a buffer in a way the compiler may not drop, although nothing reads it again.
static void tmWipe(char* buffer, size_t count) {
  volatile char* bytes = buffer;
  for (size_t i = 0; i < count; ++i) bytes[i] = 0;
}

// "GetX <capacity> [nosize] [secret]" and "GetPassword|GetFilePath <name> <capacity> [nosize] [secret]".
static int tmBufferService(TmComponent* component, const char* name, TmLine* line, TmText* out) {
  // At most one of these two is set below. Which one it is decides whether a name is read from the
  // line and which signature is called.
  VornBufferServiceFn plain = NULL;
  VornKeyedServiceFn keyed = NULL;
  int32_t handle = 0;
  VornContext* context = component->context;
  // This service comes from the module-wide host table, so it works for a component without a
  // context. The others need the component's own context table and its handle.
  if (strcmp(name, "GetHostInformation") == 0) {
    if (tmModule.host == NULL) return tmTextPrintf(out, "error no host table"), 0;
    plain = tmModule.host->GetHostInformation;
    handle = tmModule.host->handle;
  } else if (context == NULL) {
    return tmTextPrintf(out, "error no context table"), 0;
  } else {
    handle = context->handle;
    if (strcmp(name, "GetContextInformation") == 0) plain = context->GetContextInformation;
    if (strcmp(name, "GetParameters") == 0) plain = context->GetParameters;
    if (strcmp(name, "GetDataModel") == 0) plain = context->GetDataModel;
    if (strcmp(name, "GetSQLGeneration") == 0) plain = context->GetSQLGeneration;
    if (strcmp(name, "GetOutputDataModel") == 0) plain = context->GetOutputDataModel;
    if (strcmp(name, "GetPassword") == 0) keyed = context->GetPassword;
    if (strcmp(name, "GetFilePath") == 0) keyed = context->GetFilePath;
  }
  // A service without a key gets an empty string here, so that a NULL key can only mean that the
  // name is absent from the line.
  const char* key = keyed != NULL ? tmToken(line) : "";
  uint32_t capacity = 0;
  if (key == NULL || !tmU32(tmToken(line), &capacity) || capacity > TM_MAX_CAPACITY) {
    return tmTextPrintf(out, "error usage: %s %scapacity [nosize]", name, keyed ? "name " : ""), 0;
  }
  int sizeGiven = 1;
  int secret = 0;
  // Options may come in any order, and words that are not known are skipped without an error.
  for (const char* option = tmToken(line); option != NULL; option = tmToken(line)) {
    if (strcmp(option, "nosize") == 0) sizeGiven = 0;
    if (strcmp(option, "secret") == 0) secret = 1;
  }
  if ((plain == NULL && keyed == NULL)) {
    return tmTextPrintf(out, "error %s slot is null", name), 0;
  }
  char* buffer = tmGuardedBuffer(capacity);
  // The service gets a copy of the name. Comparing it with the original token after the call shows
  // whether the service wrote into its input, which the reply gives as text=unchanged or
  // text=changed.
  char* keyCopy = strdup(key);
  if (buffer == NULL || keyCopy == NULL) {
    free(buffer);
    free(keyCopy);
    return tmTextPrintf(out, "error out of memory"), 0;
  }
  uint32_t size = kUntouchedSize;
  // The status is preset from the component rather than to 0, so a test can choose a value and see
  // whether the service replaced it.
  int32_t status = component->serviceStatus;
  // With nosize the service gets NULL in place of the size pointer, and the local size keeps its
  // preset value.
  uint32_t result = keyed != NULL
                        ? keyed(handle, keyCopy, buffer, capacity, sizeGiven ? &size : NULL, &status)
                        : plain(handle, buffer, capacity, sizeGiven ? &size : NULL, &status);
  tmTextPrintf(out, "%s result=%u status=%d", name, result, status);
  if (keyed != NULL) {
    tmTextPrintf(out, " text=%s", strcmp(keyCopy, key) == 0 ? "unchanged" : "changed");
  }
  if (secret) {
    // The bytes are a secret: the reply shows their digest, and the buffer is wiped before it is freed.
    uint32_t shown = sizeGiven && size != kUntouchedSize ? (size < capacity ? size : capacity) : 0;
    // The digest and the guard check must come before the wipe, as both read the buffer. Only the
    // first shown bytes are hashed, so a size beyond the capacity never leads the hash into the
    // guard.
    tmTextPrintf(out, " size=%u guard=%s digest=%016llx", size, tmGuardState(buffer, capacity),
                 (unsigned long long)tmDigest(buffer, shown));
    tmWipe(buffer, capacity);
  } else {
    tmPrintBuffer(out, buffer, capacity, size, sizeGiven);
  }
  free(buffer);
  free(keyCopy);
  return 1;
}

// Input and output of one sending thread. Each thread writes only its own job, so no lock is
// needed, and the starter reads result after joining the thread.
typedef struct TmMessageJob {
  VornMessageFn send;
  int32_t handle;
  int32_t status;
  uint32_t result;
  char data[32];
} TmMessageJob;

static void* tmMessageThread(void* argument) {
  TmMessageJob* job = argument;
  job->result = job->send(job->handle, job->data, (uint32_t)strlen(job->data), &job->status);
  return NULL;
}

// "ReportFromThreads n" / "SendFromThreads n": n threads at once, each sending "thread <i>".
static int tmMessagesFromThreads(TmComponent* component, VornMessageFn send, int32_t handle, const char* name,
                                 TmLine* line, TmText* out) {
  uint32_t count = 0;
  if (!tmU32(tmToken(line), &count) || count == 0 || count > TM_MAX_THREADS) {
    return tmTextPrintf(out, "error usage: %s 1..%d", name, TM_MAX_THREADS), 0;
  }
  // The jobs live on this stack frame while the threads use them, so the function must not return
  // before every started thread has been joined.
  TmMessageJob jobs[TM_MAX_THREADS];
  pthread_t threads[TM_MAX_THREADS];
  uint32_t started = 0;
  for (uint32_t i = 0; i < count; ++i) {
    jobs[i].send = send;
    jobs[i].handle = handle;
    jobs[i].status = component->serviceStatus;
    jobs[i].result = 0;
    snprintf(jobs[i].data, sizeof jobs[i].data, "thread %u", i);
    // The first failed creation ends the loop, so the threads that run are exactly entries 0 to
    // started - 1, and the joins below touch no unset thread id.
    if (pthread_create(&threads[i], NULL, tmMessageThread, &jobs[i]) != 0) break;
    ++started;
  }
  for (uint32_t i = 0; i < started; ++i) {
    pthread_join(threads[i], NULL);
  }
  tmTextPrintf(out, "%s threads=%u results=", name, started);
  for (uint32_t i = 0; i < started; ++i) {
    tmTextPrintf(out, "%s%u", i ? "," : "", jobs[i].result);
  }
  // The results of the threads that did start are printed in either case, but the command counts
  // as failed when fewer ran than were asked for.
  return started == count;
}

// A null value prints as \N and an empty one as nothing, so the two stay distinct in the reply.
// The length is not looked at for a null value.
static void tmPrintValue(TmText* out, const unsigned char* value, uint32_t length) {
  if (value == NULL) {
    tmTextAppend(out, "\\N", 2);
  } else {
    tmTextAppendEscaped(out, value, length);
  }
}

// "BulkFetch <capacity> [valuesPerRow rows]" through the iterator.
static int tmIteratorBulkFetch(TmComponent* component, TmLine* line, TmText* out) {
  uint32_t capacity = 0;
  uint32_t valuesPerRow = 0;
  uint32_t rows = 0;
  // The limit is divided by the pointer size to bound the bytes of the pointer array, not its
  // entries: with 8-byte pointers at most 8388608 values can be asked for.
  if (!tmU32(tmToken(line), &capacity) || capacity > TM_MAX_CAPACITY / sizeof(void*)) {
    return tmTextPrintf(out, "error usage: BulkFetch capacity [valuesPerRow rows]"), 0;
  }
  const char* first = tmToken(line);
  // The two counts are preset before the call, to 0 or to the numbers on the line, so that a test
  // can see whether the service overwrites them. Giving the first number requires the second.
  if (first != NULL && (!tmU32(first, &valuesPerRow) || !tmU32(tmToken(line), &rows))) {
    return tmTextPrintf(out, "error usage: BulkFetch capacity [valuesPerRow rows]"), 0;
  }
  // One spare entry past the capacity is preset, to show a write beyond it.
  const unsigned char** values = calloc((size_t)capacity + 1, sizeof *values);
  uint32_t* lengths = calloc((size_t)capacity + 1, sizeof *lengths);
  if (values == NULL || lengths == NULL) {
    free(values);
    free(lengths);
    return tmTextPrintf(out, "error out of memory"), 0;
  }
  // The service is told only capacity, so this last entry must still hold both marker values
  // afterwards. The check compares the pointer itself, not the byte it points to.
  values[capacity] = (const unsigned char*)&kGuardByte;
  lengths[capacity] = kUntouchedSize;
  int32_t status = component->serviceStatus;
  VornIterator* it = component->iterator;
  uint32_t result = it->BulkFetch(it->handle, capacity, values, lengths, &valuesPerRow, &rows, &status);
  int guardOk = values[capacity] == (const unsigned char*)&kGuardByte && lengths[capacity] == kUntouchedSize;
  tmTextPrintf(out, "BulkFetch result=%u status=%d valuesPerRow=%u rows=%u guard=%s values=", result, status,
               valuesPerRow, rows, guardOk ? "ok" : "broken");
  // The product is taken in 64 bits, as 65536 * 65536 would become 0 in 32. The clamp then keeps a
  // service that claims more rows than fit from leading the loop past the arrays.
  uint64_t shown = (uint64_t)valuesPerRow * rows;
  if (shown > capacity) shown = capacity;
  for (uint64_t i = 0; i < shown; ++i) {
    if (i) tmTextAppend(out, ",", 1);
    tmPrintValue(out, values[i], lengths[i]);
  }
  // Only the two arrays are released here; the values the service put in them are not freed.
  free(values);
  free(lengths);
  return 1;
}

// "ReadAll <columns>": Next until no row, printing every row's values as v,v;v,v.
static int tmReadAll(TmComponent* component, TmLine* line, TmText* out) {
  uint32_t columns = 0;
  if (!tmU32(tmToken(line), &columns)) {
    return tmTextPrintf(out, "error usage: ReadAll columns"), 0;
  }
  VornIterator* it = component->iterator;
  uint32_t rows = 0;
  tmTextAppend(out, "ReadAll values=", 15);
  int32_t status = component->serviceStatus;
  // The row limit ends the loop even if Next never reports an end, and it is tested first so that
  // Next is not called once more. The status is not reset between calls, so the reply shows what
  // was left in it after the last one.
  while (rows < 10000000u && it->Next(it->handle, &status) == 0) {
    tmTextAppend(out, rows ? ";" : "", rows ? 1 : 0);
    for (uint32_t c = 0; c < columns; ++c) {
      const unsigned char* value = NULL;
      uint32_t length = 0;
      // The result is not looked at. Since value starts as NULL for each column, a call that
      // writes nothing prints as \N instead of repeating the previous column.
      it->GetValue(it->handle, c, &value, &length);
      if (c) tmTextAppend(out, ",", 1);
      tmPrintValue(out, value, length);
    }
    ++rows;
  }
  tmTextPrintf(out, " rows=%u status=%d", rows, status);
  return 1;
}

// Prints a document's state and keeps it as the component's current document.
static void tmKeepDocument(TmComponent* component, const char* name, uint32_t result, VornXML document,
                           TmText* out) {
  const VornRuntime* runtime = tmModule.runtime;
  // The component holds one document at a time, so the previous one is released before its pointer
  // is overwritten. The new one is stored whatever the result was, and may be NULL if the host
  // gave none.
  if (component->xml != NULL) {
    runtime->xmlRelease(component->xml);
  }
  component->xml = document;
  const char* root = runtime->xmlRootName(document);
  tmTextPrintf(out, "%s result=%u valid=%d root=%s xml=", name, result, (int)runtime->xmlIsValid(document),
               root != NULL ? root : "\\N");
  uint32_t size = 0;
  // The first call passes no buffer and only asks for the size; the second offers one byte more
  // than that. If the allocation or the second call fails, the reply simply ends after "xml=".
  runtime->xmlSerialize(document, NULL, 0, &size);
  char* text = malloc((size_t)size + 1);
  if (text != NULL && runtime->xmlSerialize(document, text, size + 1, &size) == 0) {
    tmTextAppendEscaped(out, (const unsigned char*)text, size);
  }
  free(text);
}

// "xml count|text|attr|settext|setattr|serialize|release ..." on the current document; path "." is
// the root.
static int tmXmlCommand(TmComponent* component, TmLine* line, TmText* out) {
  const VornRuntime* runtime = tmModule.runtime;
  const char* verb = tmToken(line);
  if (verb == NULL) return tmTextPrintf(out, "error usage: xml verb ..."), 0;
  if (strcmp(verb, "release") == 0) {
    runtime->xmlRelease(component->xml);
    // Clearing the pointer keeps tmKeepDocument from releasing the same document again when the
    // next one arrives.
    component->xml = NULL;
    return tmTextPrintf(out, "xml released"), 1;
  }
  if (strcmp(verb, "serialize") == 0) {
    uint32_t capacity = 0;
    if (!tmU32(tmToken(line), &capacity) || capacity > TM_MAX_CAPACITY) {
      return tmTextPrintf(out, "error usage: xml serialize capacity"), 0;
    }
    char* buffer = tmGuardedBuffer(capacity);
    if (buffer == NULL) return tmTextPrintf(out, "error out of memory"), 0;
    uint32_t size = kUntouchedSize;
    uint32_t result = runtime->xmlSerialize(component->xml, buffer, capacity, &size);
    // The bytes only when it fit: otherwise the buffer holds nothing of the document.
    tmTextPrintf(out, "xml serialize result=%u size=%u guard=%s data=", result, size,
                 tmGuardState(buffer, capacity));
    tmTextAppendEscaped(out, (const unsigned char*)buffer, result == 0 ? size : 0);
    free(buffer);
    return 1;
  }
  // The verbs above take no path and have returned by now; the ones below all need one. The token
  // is changed in place, so it must be writable.
  char* path = tmToken(line);
  if (path == NULL) return tmTextPrintf(out, "error usage: xml %s path ...", verb), 0;
  // The root sign is tested before the escapes are decoded, so a path that only becomes "." by
  // decoding is passed on as it is.
  if (strcmp(path, ".") == 0) path[0] = '\0';
  tmDecodeEscapes(path);
  if (strcmp(verb, "count") == 0) {
    return tmTextPrintf(out, "xml count=%u", runtime->xmlCount(component->xml, path)), 1;
  }
  const char* value = NULL;
  if (strcmp(verb, "text") == 0) {
    value = runtime->xmlText(component->xml, path);
  } else if (strcmp(verb, "attr") == 0) {
    char* name = tmToken(line);
    // A missing attribute name is passed as an empty string instead of NULL, so a test can send
    // that case to the runtime.
    value = runtime->xmlAttribute(component->xml, path, name != NULL ? name : "");
  } else if (strcmp(verb, "settext") == 0) {
    size_t length = 0;
    // The text is the whole rest of the line, so it may contain spaces. The runtime takes it
    // without a length, so it ends at the first zero byte.
    const char* text = tmRest(line, &length);
    return tmTextPrintf(out, "xml settext=%d", (int)runtime->xmlSetText(component->xml, path, text)), 1;
  } else if (strcmp(verb, "setattr") == 0) {
    char* name = tmToken(line);
    size_t length = 0;
    const char* text = tmRest(line, &length);
    return tmTextPrintf(out, "xml setattr=%d",
                        (int)runtime->xmlSetAttribute(component->xml, path, name != NULL ? name : "", text)),
           1;
  } else {
    return tmTextPrintf(out, "error unknown xml verb %s", verb), 0;
  }
  tmTextPrintf(out, "xml %s=", verb);
  tmPrintValue(out, (const unsigned char*)value, value != NULL ? (uint32_t)strlen(value) : 0);
  return 1;
}

// Returns -1 when the name is not a command of this group, 0 when the command failed or was
// misused, and 1 when the call was made and its outputs printed. A service's own error result
// still gives 1, because the test judges it from the reply.
int tmServiceCommand(TmComponent* component, const char* name, TmLine* line, TmText* out) {
  static const char* const bufferServices[] = {
      "GetHostInformation", "GetContextInformation", "GetParameters", "GetDataModel",
      "GetSQLGeneration",   "GetOutputDataModel",    "GetPassword",   "GetFilePath",
  };
  for (size_t i = 0; i < sizeof bufferServices / sizeof bufferServices[0]; ++i) {
    if (strcmp(name, bufferServices[i]) == 0) return tmBufferService(component, name, line, out);
  }
  VornHost* host = tmModule.host;
  if (strcmp(name, "Trace") == 0 || strcmp(name, "CreateNewXML") == 0 ||
      strcmp(name, "LoadXMLFromContents") == 0) {
    if (host == NULL) return tmTextPrintf(out, "error no host table"), 0;
    size_t length = 0;
    const char* text = tmRest(line, &length);
    if (strcmp(name, "Trace") == 0) {
      host->Trace(host->handle, text);
      return tmTextPrintf(out, "Trace done"), 1;
    }
    // Starts as NULL so that a host call that fails without writing it hands tmKeepDocument a
    // defined value.
    VornXML document = NULL;
    uint32_t result = strcmp(name, "CreateNewXML") == 0
                          ? host->CreateNewXML(host->handle, text, &document)
                          : host->LoadXMLFromContents(host->handle, text, &document);
    tmKeepDocument(component, name, result, document, out);
    return 1;
  }
  if (strcmp(name, "xml") == 0) return tmXmlCommand(component, line, out);

  int isReport = strncmp(name, "Report", 6) == 0;
  if (isReport || strncmp(name, "Send", 4) == 0) {
    VornMessageFn send = NULL;
    int32_t handle = 0;
    if (isReport && component->progress != NULL) {
      send = component->progress->Report;
      handle = component->progress->handle;
    } else if (!isReport && component->channel != NULL) {
      send = component->channel->Send;
      handle = component->channel->handle;
    }
    // What follows the prefix picks the form: nothing sends once, "FromThreads" sends from several
    // threads. A name such as "ReportX" is turned down with -1 before the table is checked, so it
    // counts as unknown and not as a missing table.
    const char* suffix = name + (isReport ? 6 : 4);
    if (*suffix != '\0' && strcmp(suffix, "FromThreads") != 0) return -1;
    if (send == NULL) return tmTextPrintf(out, "error no %s table", isReport ? "progress" : "channel"), 0;
    if (*suffix != '\0') return tmMessagesFromThreads(component, send, handle, name, line, out);
    size_t length = 0;
    const char* data = tmRest(line, &length);
    int32_t status = component->serviceStatus;
    // The length is passed explicitly here, while the threaded form measures its own text with
    // strlen.
    uint32_t result = send(handle, data, (uint32_t)length, &status);
    return tmTextPrintf(out, "%s result=%u status=%d", name, result, status), 1;
  }

  int iteratorCommand = strcmp(name, "Next") == 0 || strcmp(name, "GetValue") == 0 ||
                        strcmp(name, "Rewind") == 0 || strcmp(name, "BulkFetch") == 0 ||
                        strcmp(name, "ReadAll") == 0;
  if (!iteratorCommand) return -1;
  VornIterator* it = component->iterator;
  // This check also covers tmIteratorBulkFetch and tmReadAll, which use the iterator without
  // testing it themselves.
  if (it == NULL) return tmTextPrintf(out, "error no iterator table"), 0;
  int32_t status = component->serviceStatus;
  if (strcmp(name, "Next") == 0) {
    uint32_t result = it->Next(it->handle, &status);
    return tmTextPrintf(out, "Next result=%u status=%d", result, status), 1;
  }
  if (strcmp(name, "Rewind") == 0) {
    uint32_t result = it->Rewind(it->handle, &status);
    return tmTextPrintf(out, "Rewind result=%u status=%d", result, status), 1;
  }
  if (strcmp(name, "GetValue") == 0) {
    uint32_t column = 0;
    if (!tmU32(tmToken(line), &column)) return tmTextPrintf(out, "error usage: GetValue column"), 0;
    const unsigned char* value = (const unsigned char*)&kGuardByte;
    uint32_t length = kUntouchedSize;
    uint32_t result = it->GetValue(it->handle, column, &value, &length);
    // Three outcomes are kept apart: the marker still in place means the service wrote no value,
    // NULL means a null value, and another pointer is printed with the length given.
    if (value == (const unsigned char*)&kGuardByte) {
      return tmTextPrintf(out, "GetValue result=%u untouched", result), 1;
    }
    tmTextPrintf(out, "GetValue result=%u null=%d length=%u data=", result, value == NULL, length);
    tmPrintValue(out, value, value != NULL ? length : 0);
    return 1;
  }
  if (strcmp(name, "BulkFetch") == 0) return tmIteratorBulkFetch(component, line, out);
  // ReadAll is the only iterator command left at this point, so it needs no comparison. A new name
  // added to the list above must be handled before this line.
  return tmReadAll(component, line, out);
}
