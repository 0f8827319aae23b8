// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "output_pump.h"

#include <algorithm>
#include <stdexcept>

#include "vorn/host/module_run_error.h"
#include "vorn/host/row_sink.h"

namespace vorn {
namespace {

// Moves a module's output into a sink by one of two loops: run() takes whole blocks, runRows()
// single records. Both go through begin() before the first row is written, which settles the
// column names, opens the sink and fixes width_. A block with rows is checked against its own
// counts and the earlier width before its rows reach the sink; rows of earlier blocks stay written
// when a later one fails.
constexpr char kCall[] = "vorn_component_bulkFetch";

ModuleRunError contractError(const std::string& what) {
  return ModuleRunError(ModuleRunError::Kind::BrokeContract, std::string(kCall) + " " + what, kCall);
}

}  // namespace

OutputPump::OutputPump(RowSink& sink, std::optional<std::vector<std::string>> columns, uint32_t batch,
                       std::optional<uint64_t> limit)
    : sink_(sink), columns_(std::move(columns)), batch_(std::max<uint32_t>(1, batch)), limit_(limit) {}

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
  sink_.begin(names);
  begun_ = true;
  width_ = valuesPerRow;
}

void OutputPump::run(const Fetch& fetch, const std::function<bool()>& stop) {
  uint32_t count = batch_;
  BulkFetchResult block;
  for (;;) {
    fetch(count, block);
    // Asked before the block is looked at: on a stop the fetched rows are dropped, with no header
    // or flush after them.
    if (stop()) return;
    if (block.rows == 0) {
      // No row fits into `count` values: ask once more with room for one row.
      if (block.valuesPerRow > count) {
        if (block.valuesPerRow > kMostValuesPerFetch) {
          throw contractError("has rows of " + std::to_string(block.valuesPerRow) +
                              " values; vorn-run fetches at most " + std::to_string(kMostValuesPerFetch));
        }
        // With a batch of 10 and rows of 25 values, the first fetch brings no row and the second
        // asks for 25. A block still without rows then ends the loop, as 25 no longer exceeds
        // `count`.
        count = block.valuesPerRow;
        continue;
      }
      break;
    }
    if (block.valuesPerRow == 0)
      throw contractError("reported " + std::to_string(block.rows) + " rows of no values");
    // Multiplied in 64 bits: 65536 rows of 65536 values would wrap to 0 in 32 bits and match an
    // empty block.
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
    // The limit can fall inside a block: with a limit of 5 and 3 rows written, a block of 4 gives
    // 2 more.
    for (uint32_t row = 0; row < block.rows && !limitReached(); ++row) {
      sink_.write(block.values.data() + static_cast<size_t>(row) * width_, width_);
      ++rowsWritten_;
    }
    sink_.flush();
    if (limitReached()) return;
    count = std::max(batch_, width_);
  }
  // No record at all: the header still names the model's columns.
  if (!begun_ && columns_) {
    sink_.begin(*columns_);
    begun_ = true;
  }
  sink_.flush();
}

void OutputPump::runRows(const NextRow& next, const std::function<bool()>& stop) {
  if (!columns_) throw std::logic_error("OutputPump::runRows needs the output's columns");
  begin(static_cast<uint32_t>(columns_->size()));
  // A flush per block's worth of values, as in blocks.
  const uint64_t rowsPerFlush = std::max<uint64_t>(1, batch_ / std::max<uint32_t>(1, width_));
  std::vector<Value> row(width_);
  // The limit is tested first, so no record is taken from the module only to be thrown away.
  while (!limitReached() && next(row)) {
    if (stop()) return;
    sink_.write(row.data(), width_);
    if (++rowsWritten_ % rowsPerFlush == 0) sink_.flush();
  }
  sink_.flush();
}

}  // namespace vorn
