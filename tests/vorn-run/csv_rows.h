// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The CSV tests' view of what a source read: all its rows, and rows as one line of text.
#pragma once

#include <string>
#include <vector>

#include "vorn-run/csv_source.h"

namespace vorn::test {

// Rows as text: values joined by '|', rows by ';', a null as <null>.
inline std::string render(const std::vector<std::vector<Value>>& rows) {
  std::string text;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) text += ';';
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) text += '|';
      text += rows[r][c] ? *rows[r][c] : "<null>";
    }
  }
  return text;
}

inline std::vector<std::vector<Value>> readAll(CsvSource& source) {
  std::vector<std::vector<Value>> rows;
  std::vector<Value> row;
  while (source.next(row)) rows.push_back(row);
  return rows;
}

}  // namespace vorn::test
