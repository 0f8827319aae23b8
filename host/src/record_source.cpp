// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn/host/record_source.h"

#include <algorithm>

#include <vorn/module.h>

namespace vorn {

FetchAnswer RecordSource::fetch(const FetchRequest& request) {
  FetchAnswer answer;
  fetch(request, answer);
  return answer;
}

void RecordSource::fetch(const FetchRequest& request, FetchAnswer& answer) {
  answer.result = 0;
  answer.status = request.status;
  answer.rows = 0;
  const uint32_t width = columns();
  answer.valuesPerRow = width;
  if (width == 0 || request.capacity < width) {
    answer.values.clear();
    // Not even one row fits: tell the module how wide a row is, so it asks for one row at a time.
    if (width != 0) answer.result = VORN_RESULT_ONE_ROW_PER_FETCH;
    return;
  }
  const uint32_t wanted = std::min(request.capacity, std::max(kMaxValuesPerFetch, width)) / width;
  size_t filled = 0;
  while (answer.rows < wanted && next(row_)) {
    row_.resize(width);
    if (answer.values.size() < filled + width) answer.values.resize(filled + width);
    // The row's values go into the answer and the answer's old ones into the row, for next() to
    // overwrite: both keep their storage.
    for (uint32_t c = 0; c < width; ++c) answer.values[filled + c].swap(row_[c]);
    filled += width;
    ++answer.rows;
  }
  answer.values.resize(filled);
}

TableSource::TableSource(uint32_t columns, std::vector<std::vector<Value>> rows)
    : columns_(columns), rows_(std::move(rows)) {}

bool TableSource::next(std::vector<Value>& row) {
  if (position_ >= rows_.size()) return false;
  row = rows_[position_++];
  row.resize(columns_);
  return true;
}

bool TableSource::rewind() {
  position_ = 0;
  return true;
}

}  // namespace vorn
