// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::OutputPump: pulls the module's output records and hands them to a RowSink. In blocks, it
// asks for `batch` values per fetch (at least one row's worth once the width is known) until a fetch
// answers 0 rows; row by row, it takes one record after the other until there is none. The columns
// are named by the module's output data model; without one (blocks only) they are column1,
// column2, ... A module that breaks the fetch contract (rows × values per row other than the values
// it delivered, a width that changes, a model of another width) raises ModuleRunError with
// Kind::BrokeContract. With a limit, the pump stops fetching once that many records are written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorn/host/host_session.h"

namespace vorn {

class RowSink;

class OutputPump {
 public:
  // The widest row fetched in blocks, in values.
  static constexpr uint32_t kMostValuesPerFetch = 1u << 20;

  // One fetch of up to `count` values into `block`, which the pump keeps from fetch to fetch so that
  // its values' storage is reused; it raises itself for a failing result. A block with no rows
  // whose values per row exceed `count` (also answered with VORN_RESULT_ONE_ROW_PER_FETCH) makes the
  // pump ask again with room for one row.
  using Fetch = std::function<void(uint32_t count, BulkFetchResult& block)>;
  // The next record into `row` (as wide as the columns); false when there is none. It raises itself
  // for a failing result.
  using NextRow = std::function<bool(std::vector<Value>& row)>;

  // `columns`: the output data model's names, or nullopt when the module gave none. `sink` is not
  // owned and must outlive the pump.
  // `limit`: the most records written (none: all the module gives); the pump then stops fetching.
  OutputPump(RowSink& sink, std::optional<std::vector<std::string>> columns, uint32_t batch,
             std::optional<uint64_t> limit = std::nullopt);

  // Fetches blocks and writes them until the end of the output. `stop` is asked after every fetch;
  // true ends the loop early. A block beyond the limit is written only as far as the limit.
  void run(const Fetch& fetch, const std::function<bool()>& stop);
  // Takes records one by one until the end; needs the columns. `stop` is asked after every record.
  void runRows(const NextRow& next, const std::function<bool()>& stop);

  uint64_t rowsWritten() const { return rowsWritten_; }

 private:
  void begin(uint32_t valuesPerRow);
  bool limitReached() const { return limit_ && rowsWritten_ >= *limit_; }

  RowSink& sink_;
  std::optional<std::vector<std::string>> columns_;
  uint32_t batch_;
  bool begun_ = false;
  uint32_t width_ = 0;
  uint64_t rowsWritten_ = 0;
  std::optional<uint64_t> limit_;
};

}  // namespace vorn
