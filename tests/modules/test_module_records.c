// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The component's output records: a table of rows x cols values "r<row>c<col>", with chosen nulls,
// served one value at a time or in malloc'd blocks whose ownership passes to the caller.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_module.h"

// index is the cell's flat position, row * cols + column, counted over the whole table: with 3
// columns, row 2 column 1 is 7. The list is searched from the start, so it needs no order and
// duplicates do no harm.
static int tmIsNull(const TmComponent* component, uint32_t index) {
  for (uint32_t i = 0; i < component->nullCount; ++i) {
    if (component->nulls[i] == index) {
      return 1;
    }
  }
  return 0;
}

uint32_t tm_nextRecord(void* handle, int32_t* status) {
  TmComponent* component = tmEnter(TM_OP_NEXT_RECORD, handle);
  if (component == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  uint32_t natural = VORN_RESULT_NO_ROW;
  // nextRow counts the rows already handed out and is shared with tm_bulkFetch, so the two ways of
  // reading can be mixed without repeating a row. currentRow is the row tm_getRecordValue reads.
  if (component->nextRow < component->rows) {
    component->currentRow = component->nextRow++;
    natural = 0;
  } else {
    component->currentRow = -1;
  }
  return tmFinish(TM_OP_NEXT_RECORD, natural, status);
}

uint32_t tm_getRecordValue(void* handle, uint32_t column, const unsigned char** value, uint32_t* length,
                           int32_t* status) {
  TmComponent* component = tmEnter(TM_OP_GET_RECORD_VALUE, handle);
  if (component == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  *value = NULL;
  *length = 0;
  // currentRow is negative past the last row and after a bulk fetch, so a value needs a successful
  // tm_nextRecord first.
  if (component->currentRow < 0 || column >= component->cols) {
    return tmFinish(TM_OP_GET_RECORD_VALUE, TM_RESULT_NO_VALUE, status);
  }
  uint32_t row = (uint32_t)component->currentRow;
  // A null cell still ends with result 0, with the value left NULL and the length 0. Other text
  // lives in the component's own buffer, which the next non-null value overwrites.
  if (!tmIsNull(component, row * component->cols + column)) {
    int n = snprintf(component->value, sizeof component->value, "r%uc%u", row, column);
    *value = (const unsigned char*)component->value;
    *length = (uint32_t)n;
  }
  return tmFinish(TM_OP_GET_RECORD_VALUE, 0, status);
}

uint32_t tm_bulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                      uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  TmComponent* component = tmEnter(TM_OP_BULK_FETCH, handle);
  if (component == NULL) {
    return TM_RESULT_UNKNOWN_COMPONENT;
  }
  uint32_t cols = component->cols;
  uint32_t delivered = 0;
  if (cols > 0) {
    // count is in values, and only whole rows are delivered: count 10 with 4 columns gives 2 rows,
    // so 8 entries are written.
    uint32_t fit = count / cols;
    uint32_t remaining = component->rows - component->nextRow;
    delivered = fit < remaining ? fit : remaining;
  }
  for (uint32_t r = 0; r < delivered; ++r) {
    uint32_t row = component->nextRow + r;
    for (uint32_t c = 0; c < cols; ++c) {
      // i is the place in this block, while the null lookup below uses the place in the whole
      // table.
      uint32_t i = r * cols + c;
      values[i] = NULL;
      lengths[i] = 0;
      if (!tmIsNull(component, row * cols + c)) {
        char text[48];
        int n = snprintf(text, sizeof text, "r%uc%u", row, c);
        // The block holds exactly the text without a terminator, so the caller must go by the
        // length.
        values[i] = malloc((size_t)n);
        if (values[i] != NULL) {
          memcpy(values[i], text, (size_t)n);
          lengths[i] = (uint32_t)n;
        }
      }
    }
  }
  component->nextRow += delivered;
  component->currentRow = -1;
  *valuesPerRow = cols;
  // "overreport" claims rows that were never written, to test the caller's bound.
  *rows = delivered + component->overreport;
  return tmFinish(TM_OP_BULK_FETCH, 0, status);
}
