// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::OutputWriter: the module's output records as text on a stream (CsvWriter, JsonLinesWriter).
// The writer does not own the stream. Not thread-safe.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <vorn/host/row_sink.h>

namespace vorn {

class OutputWriter : public RowSink {
 public:
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Hands what was written to the stream's destination. Raises RunError (ExitCode::kInputOutput)
  // when the stream has failed, here or in an earlier write.
  void flush() override;

 protected:
  explicit OutputWriter(std::ostream& out) : out_(out) {}
  std::ostream& out_;
};

}  // namespace vorn
