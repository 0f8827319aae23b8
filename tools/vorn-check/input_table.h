// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::InputTable: the records vorn-check feeds a module, with the input data model's columns.
// They come from a CSV file (--input; every column of type text) or are made up from a seed: several
// column types, nulls, empty strings, long values and non-ASCII text, the same rows for the same
// seed on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <vorn/host/host_services.h>

#include "documents/run_documents.h"

namespace vorn {

using Row = std::vector<Value>;
using Rows = std::vector<Row>;

using InputColumn = DataModelColumn;

struct InputTable {
  std::vector<InputColumn> columns;
  Rows rows;

  uint32_t width() const { return static_cast<uint32_t>(columns.size()); }
  // <DataModel><Column name=".." type=".."/>...</DataModel>
  std::string dataModelXml() const;
  // The same columns with `count` rows: this table's rows over and over (none when it has none).
  InputTable resized(size_t count) const;
  // The same shape, every value null (or every value the empty string).
  InputTable allNull() const;
  InputTable allEmpty() const;
};

// The synthetic input: columns id (integer), name, city (text), amount (decimal), active
// (boolean), note (text, sometimes long); `rows` rows made from `seed`.
InputTable syntheticInput(uint64_t seed, size_t rows);

// A CSV file read whole (docs/formats.md's rules). Raises RunError when it cannot be read.
InputTable csvInput(const std::string& path);

}  // namespace vorn
