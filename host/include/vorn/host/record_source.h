// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RecordSource: a module's input records, served to its iterator in blocks. The session asks
// for whole rows that fit the capacity the module names (and a bounded block at most); when not even
// one row fits, it answers VORN_RESULT_ONE_ROW_PER_FETCH with the row's width so that the module asks
// again for one row.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vorn/host/host_services.h"

namespace vorn {

class RecordSource {
 public:
  virtual ~RecordSource() = default;

  // Values per row; the same for every row.
  virtual uint32_t columns() const = 0;
  // The next row into `row` (resized to columns()); false at the end of the input.
  virtual bool next(std::vector<Value>& row) = 0;
  // Starts the input over; false when the source cannot.
  virtual bool rewind() = 0;

  // The most values one answer carries, however many the module asks for: the capacity is the
  // module's to name, and without a bound one request would read the whole input into memory.
  // A row wider than this still travels whole, one row per answer.
  static constexpr uint32_t kMaxValuesPerFetch = 65536;

  // The answer to one BulkFetch: as many whole rows as `capacity` values hold, within
  // kMaxValuesPerFetch. The module asks again for the rest.
  FetchAnswer fetch(const FetchRequest& request);
  // The same into `answer`, overwriting what it held. The rows are read into storage that is kept:
  // the strings of `answer` and of this source's own row go back to next() to be filled again, so
  // that a source whose next() assigns into the row it is given allocates nothing per value once
  // the strings are long enough.
  void fetch(const FetchRequest& request, FetchAnswer& answer);

 private:
  std::vector<Value> row_;
};

// Rows held in memory.
class TableSource : public RecordSource {
 public:
  TableSource(uint32_t columns, std::vector<std::vector<Value>> rows);
  uint32_t columns() const override { return columns_; }
  bool next(std::vector<Value>& row) override;
  bool rewind() override;

 private:
  uint32_t columns_;
  std::vector<std::vector<Value>> rows_;
  size_t position_ = 0;
};

}  // namespace vorn
