// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::JsonLinesWriter: one JSON object per record and line, keyed by the column names, in column
// order; values are JSON strings, a null is JSON null. Quotes, backslashes and control characters
// are escaped. JSON text is Unicode, so bytes that are not valid UTF-8 are written as U+FFFD (the
// CSV output keeps every byte).
#pragma once

#include <string>
#include <vector>

#include "vorn-run/output_writer.h"

namespace vorn {

class JsonLinesWriter : public OutputWriter {
 public:
  explicit JsonLinesWriter(std::ostream& out) : OutputWriter(out) {}
  void begin(const std::vector<std::string>& columns) override;
  void write(const Value* values, size_t n) override;

  // `text` as a JSON string, quotes included.
  static std::string quote(const std::string& text);

 private:
  std::vector<std::string> keys_;  // quoted column names, each followed by ':'
};

}  // namespace vorn
