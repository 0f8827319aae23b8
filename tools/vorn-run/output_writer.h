// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::OutputWriter: the module's output records as text on a stream (CsvWriter, JsonLinesWriter).
// The writer does not own the stream. Not thread-safe.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <vorn/host/host_services.h>

namespace vorn {

class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Called once, before any record, with the output's column names.
  virtual void begin(const std::vector<std::string>& columns) = 0;
  // One record of `n` values, n being the number of columns given to begin().
  virtual void write(const Value* values, size_t n) = 0;
  // Hands what was written to the stream's destination. Raises RunError (ExitCode::kInputOutput)
  // when the stream has failed, here or in an earlier write.
  void flush();

 protected:
  explicit OutputWriter(std::ostream& out) : out_(out) {}
  std::ostream& out_;
};

}  // namespace vorn
