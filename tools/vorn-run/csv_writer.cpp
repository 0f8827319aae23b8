// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/csv_writer.h"

namespace vorn {

void CsvWriter::begin(const std::vector<std::string>& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out_.put(delimiter_);
    field(columns[i]);
  }
  out_.put('\n');
}

void CsvWriter::write(const Value* values, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out_.put(delimiter_);
    if (values[i]) field(*values[i]);
  }
  out_.put('\n');
}

void CsvWriter::field(const std::string& text) {
  const char special[] = {delimiter_, '"', '\r', '\n', '\0'};
  if (!text.empty() && text.find_first_of(special) == std::string::npos) {
    out_ << text;
    return;
  }
  // Quoted; also the empty string, which unquoted would read as null.
  out_.put('"');
  for (const char c : text) {
    if (c == '"') out_.put('"');
    out_.put(c);
  }
  out_.put('"');
}

}  // namespace vorn
