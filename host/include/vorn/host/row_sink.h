// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RowSink: where a ModuleRun puts the module's output records. begin() comes once, before the
// first record (also when there is none, as long as the columns are known), then write() per record,
// and flush() after every block of records. An exception from a sink ends the run (the module is
// still ended in order) and comes out of ModuleRun::run().
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vorn/host/host_services.h"

namespace vorn {

class RowSink {
 public:
  virtual ~RowSink() = default;

  // The output's column names: the module's output data model, or column1, column2, ... without one.
  virtual void begin(const std::vector<std::string>& columns) = 0;
  // One record of `n` values, n being the number of columns given to begin().
  virtual void write(const Value* values, size_t n) = 0;
  // The records written so far are complete; a sink that buffers hands them on here.
  virtual void flush() {}
};

// A sink that keeps everything in memory.
class TableSink : public RowSink {
 public:
  void begin(const std::vector<std::string>& columns) override { columns_ = columns; }
  void write(const Value* values, size_t n) override { rows_.emplace_back(values, values + n); }

  const std::vector<std::string>& columns() const { return columns_; }
  const std::vector<std::vector<Value>>& rows() const { return rows_; }

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<Value>> rows_;
};

}  // namespace vorn
