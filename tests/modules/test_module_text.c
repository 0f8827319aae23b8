// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The growable text and the escaping used by the test module's replies and command arguments.

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_module.h"

// Builds replies in a heap text that grows on demand, and takes command lines apart in place.
// Appending reserves room first, then writes at the stored length, so NUL bytes already in the
// data do no harm. A text must start zeroed, because the first reservation relies on null data and
// zero capacity. Tokens are cut from the left of a line, and the remainder can be taken whole,
// decoded within the same memory.
static void tmTextReserve(TmText* text, size_t extra) {
  size_t needed = text->length + extra + 1;
  if (needed <= text->capacity) {
    return;
  }
  size_t capacity = text->capacity ? text->capacity : 64;
  // With 60 bytes held and 100 more asked for, 161 are needed including the NUL, so the capacity
  // goes 64, 128, 256.
  while (capacity < needed) {
    capacity *= 2;
  }
  char* grown = realloc(text->data, capacity);
  if (grown == NULL) {
    abort();  // A test module out of memory has nothing sensible left to report.
  }
  text->data = grown;
  text->capacity = capacity;
}

void tmTextAppend(TmText* text, const char* bytes, size_t count) {
  tmTextReserve(text, count);
  if (count > 0) {
    memcpy(text->data + text->length, bytes, count);
  }
  text->length += count;
  text->data[text->length] = '\0';
}

void tmTextPrintf(TmText* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int needed = vsnprintf(NULL, 0, format, args);
  va_end(args);
  if (needed > 0) {
    tmTextReserve(text, (size_t)needed);
    vsnprintf(text->data + text->length, (size_t)needed + 1, format, again);
    text->length += (size_t)needed;
  }
  va_end(again);
}

void tmTextAppendEscaped(TmText* text, const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char c = bytes[i];
    if (c == '\\') {
      tmTextAppend(text, "\\\\", 2);
    } else if (c >= 0x20 && c < 0x7f && c != ',' && c != '|') {
      tmTextAppend(text, (const char*)&c, 1);
    } else {
      tmTextPrintf(text, "\\x%02x", c);
    }
  }
}

void tmTextClear(TmText* text) {
  text->length = 0;
  if (text->data != NULL) {
    text->data[0] = '\0';
  }
}

void tmTextFree(TmText* text) {
  free(text->data);
  text->data = NULL;
  text->length = 0;
  text->capacity = 0;
}

static int tmHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes over its own input: an escape turns two or four characters into one, so out never passes
// in. A decoded \x00 leaves a NUL inside the text, and then only the returned count gives the full
// length.
size_t tmDecodeEscapes(char* text) {
  size_t in = 0;
  size_t out = 0;
  while (text[in] != '\0') {
    if (text[in] == '\\' && text[in + 1] != '\0') {
      char kind = text[in + 1];
      // If the text ends right after the x, the first digit test fails before anything beyond the
      // NUL is read. A valid \x2c gives 2 * 16 + 12 = 44, a comma.
      if (kind == 'x' && tmHexDigit(text[in + 2]) >= 0 && tmHexDigit(text[in + 3]) >= 0) {
        text[out++] = (char)(tmHexDigit(text[in + 2]) * 16 + tmHexDigit(text[in + 3]));
        in += 4;
        continue;
      }
      char plain = kind == 'n' ? '\n' : kind == 't' ? '\t' : kind == 's' ? ' ' : kind == '\\' ? '\\' : 0;
      if (plain != 0) {
        text[out++] = plain;
        in += 2;
        continue;
      }
    }
    text[out++] = text[in++];
  }
  text[out] = '\0';
  return out;
}

// The next space-separated token, NUL-terminated in place; null when the line is used up.
char* tmToken(TmLine* line) {
  while (*line->cursor == ' ') {
    ++line->cursor;
  }
  if (*line->cursor == '\0') {
    return NULL;
  }
  char* start = line->cursor;
  while (*line->cursor != '\0' && *line->cursor != ' ') {
    ++line->cursor;
  }
  if (*line->cursor == ' ') {
    *line->cursor++ = '\0';
  }
  return start;
}

// The rest of the line after one separating space, escapes decoded; `length` gets its byte count.
char* tmRest(TmLine* line, size_t* length) {
  char* rest = line->cursor;
  // The cursor moves to the terminator before decoding can shorten the text, so a later tmToken
  // finds the line used up.
  line->cursor += strlen(rest);
  *length = tmDecodeEscapes(rest);
  return rest;
}

static int tmNumber(const char* token, long long low, long long high, long long* out) {
  if (token == NULL || *token == '\0') {
    return 0;
  }
  char* end = NULL;
  // Base 0 reads 0x10 as 16 and 010 as 8. A number too large for long long comes back as the
  // type's limit, which both callers' ranges exclude.
  long long value = strtoll(token, &end, 0);
  if (*end != '\0' || value < low || value > high) {
    return 0;
  }
  *out = value;
  return 1;
}

int tmU32(const char* token, uint32_t* out) {
  long long value;
  if (!tmNumber(token, 0, 0xFFFFFFFFll, &value)) return 0;
  *out = (uint32_t)value;
  return 1;
}

int tmI32(const char* token, int32_t* out) {
  long long value;
  if (!tmNumber(token, -2147483648ll, 2147483647ll, &value)) return 0;
  *out = (int32_t)value;
  return 1;
}
