// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CsvWriter: RFC 4180 CSV, a header row of the column names, then one line per record, each
// ended by LF. A field is quoted when it holds the delimiter (a comma unless another is given), a
// quote, CR or LF (quotes doubled inside);
// a null is an empty unquoted field and the empty string is "". CsvSource reads it back unchanged.
#pragma once

#include "vorn-run/output_writer.h"

namespace vorn {

class CsvWriter : public OutputWriter {
 public:
  explicit CsvWriter(std::ostream& out, char delimiter = ',') : OutputWriter(out), delimiter_(delimiter) {}
  void begin(const std::vector<std::string>& columns) override;
  void write(const Value* values, size_t n) override;

 private:
  void field(const std::string& text);

  char delimiter_;
};

}  // namespace vorn
