// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn_in_process_run: what vorn-run does with the upper_columns example, in one process and
// without a module boundary, for the fast-path report to compare with: the same CSV reader
// (CsvSource) and writer (CsvWriter), the same change of the same columns (their ASCII letters
// upper-cased, every other value passed through, nulls kept).
//
//   vorn_in_process_run --columns NAME[,NAME...] --input FILE    records on standard output

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "vorn-run/csv_source.h"
#include "vorn-run/csv_writer.h"

namespace {

std::vector<std::string> splitNames(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string columns;
  std::string input;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--columns") == 0) columns = argv[i + 1];
    if (std::strcmp(argv[i], "--input") == 0) input = argv[i + 1];
  }
  if (columns.empty() || input.empty()) {
    std::fputs("usage: vorn_in_process_run --columns NAME[,NAME...] --input FILE\n", stderr);
    return 2;
  }
  std::ios::sync_with_stdio(false);
  try {
    auto source = vorn::CsvSource::open(input);
    const std::vector<std::string>& names = source->columnNames();
    std::vector<bool> selected(names.size(), false);
    for (const std::string& name : splitNames(columns)) {
      bool found = false;
      for (size_t c = 0; c < names.size(); ++c) {
        if (names[c] == name) selected[c] = found = true;
      }
      if (!found) {
        std::fprintf(stderr, "column '%s' does not exist in the input\n", name.c_str());
        return 2;
      }
    }
    vorn::CsvWriter writer(std::cout);
    writer.begin(names);
    std::vector<vorn::Value> row;
    while (source->next(row)) {
      for (size_t c = 0; c < row.size(); ++c) {
        if (!selected[c] || !row[c]) continue;
        for (char& letter : *row[c]) {
          if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        }
      }
      writer.write(row.data(), row.size());
    }
    writer.flush();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_in_process_run: %s\n", e.what());
    return 1;
  }
  return 0;
}
