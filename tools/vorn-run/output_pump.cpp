// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/output_pump.h"

#include <algorithm>

#include "vorn-run/output_writer.h"
#include "vorn-run/run_error.h"

namespace vorn {
namespace {

// Moves records from a fetch callback to the writer block by block, checking a block's shape
// before any of it is written. run() starts with the batch size, widens the request if one row
// needs more, and lets begin() name the columns once the first block with rows fixes the width.
// Later blocks must keep that width, because it is the stride into the flat array of values.
constexpr char kCall[] = "vorn_component_bulkFetch";

RunError contractError(const std::string& what) {
  return RunError(ExitCode::kSessionFailed, std::string(kCall) + " " + what);
}

}  // namespace

OutputPump::OutputPump(OutputWriter& writer, std::optional<std::vector<std::string>> columns, uint32_t batch)
    : writer_(writer), columns_(std::move(columns)), batch_(std::max<uint32_t>(1, batch)) {}

void OutputPump::begin(uint32_t valuesPerRow) {
  std::vector<std::string> names;
  if (columns_) {
    if (columns_->size() != valuesPerRow) {
      throw contractError("delivers " + std::to_string(valuesPerRow) +
                          " values per row, but the output data model has " +
                          std::to_string(columns_->size()) + " columns");
    }
    names = *columns_;
  } else {
    for (uint32_t i = 1; i <= valuesPerRow; ++i) names.push_back("column" + std::to_string(i));
  }
  writer_.begin(names);
  begun_ = true;
  width_ = valuesPerRow;
}

void OutputPump::run(const Fetch& fetch, const std::function<bool()>& stop) {
  uint32_t count = batch_;
  for (;;) {
    const BulkFetchResult block = fetch(count);
    // Asked before the block is looked at, so a stop drops the records just fetched and skips the
    // final flush.
    if (stop()) return;
    if (block.rows == 0) {
      // No row fits into `count` values: ask once more with room for one row.
      if (block.valuesPerRow > count) {
        if (block.valuesPerRow > kMostValuesPerFetch) {
          throw contractError("has rows of " + std::to_string(block.valuesPerRow) +
                              " values; vorn-run fetches at most " + std::to_string(kMostValuesPerFetch));
        }
        // With a batch of 100 and rows of 300 values, the next fetch asks for 300. A second empty
        // answer of width 300 no longer exceeds `count`, so it ends the loop.
        count = block.valuesPerRow;
        continue;
      }
      break;
    }
    // Needs its own check, because an empty delivery would satisfy the product check below.
    if (block.valuesPerRow == 0)
      throw contractError("reported " + std::to_string(block.rows) + " rows of no values");
    // Multiplied in 64 bits: 65536 rows of 65536 values would wrap to 0 in 32 bits and match an
    // empty delivery.
    const uint64_t claimed = static_cast<uint64_t>(block.rows) * block.valuesPerRow;
    if (claimed != block.values.size()) {
      throw contractError("reported " + std::to_string(block.rows) + " rows of " +
                          std::to_string(block.valuesPerRow) + " values, but delivered " +
                          std::to_string(block.values.size()) + " values");
    }
    if (!begun_) {
      begin(block.valuesPerRow);
    } else if (block.valuesPerRow != width_) {
      throw contractError("changed its values per row from " + std::to_string(width_) + " to " +
                          std::to_string(block.valuesPerRow));
    }
    for (uint32_t row = 0; row < block.rows; ++row) {
      writer_.write(block.values.data() + static_cast<size_t>(row) * width_, width_);
    }
    rowsWritten_ += block.rows;
    writer_.flush();
    count = std::max(batch_, width_);
  }
  // No record at all: the header still names the model's columns.
  if (!begun_ && columns_) {
    writer_.begin(*columns_);
    begun_ = true;
  }
  writer_.flush();
}

}  // namespace vorn
