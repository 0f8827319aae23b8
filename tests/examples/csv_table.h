// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::test::CsvTable: an RFC 4180 file read whole, for the example tests: the header row gives
// the column names, an empty unquoted field is null and an empty quoted field ("") the empty
// string. Malformed input (an unterminated quote, a quote inside an unquoted field, text after a
// closing quote, a row of another width) raises std::runtime_error naming the line.
#pragma once

#include <string>
#include <vector>

#include "vorn/host/host_services.h"

namespace vorn::test {

class CsvTable {
 public:
  static CsvTable parse(const std::string& text);
  static CsvTable load(const std::string& path);

  const std::vector<std::string>& columns() const { return columns_; }
  const std::vector<std::vector<vorn::Value>>& rows() const { return rows_; }
  // A <DataModel> of the columns, every one of type text.
  std::string dataModel() const;

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<vorn::Value>> rows_;
};

}  // namespace vorn::test
