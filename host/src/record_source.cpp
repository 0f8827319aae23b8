// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn/host/record_source.h"

#include <algorithm>

#include <vorn/module.h>

namespace vorn {

FetchAnswer RecordSource::fetch(const FetchRequest& request) {
  FetchAnswer answer;
  answer.status = request.status;
  const uint32_t width = columns();
  answer.valuesPerRow = width;
  if (width == 0) return answer;
  if (request.capacity < width) {
    // Not even one row fits: tell the module how wide a row is, so it asks for one row at a time.
    answer.result = VORN_RESULT_ONE_ROW_PER_FETCH;
    return answer;
  }
  const uint32_t wanted = std::min(request.capacity, std::max(kMaxValuesPerFetch, width)) / width;
  std::vector<Value> row;
  while (answer.rows < wanted && next(row)) {
    row.resize(width);
    for (Value& value : row) answer.values.push_back(std::move(value));
    ++answer.rows;
  }
  return answer;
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
