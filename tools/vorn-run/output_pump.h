// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::OutputPump: pulls the module's output records, block after block, and writes them. It asks
// for `batch` values per fetch (at least one row's worth once the width is known) until a fetch
// answers 0 rows. The columns are named by the module's output data model; without one they are
// column1, column2, ... A module that breaks the fetch contract (rows × values per row other than
// the values it delivered, a width that changes, a model of another width) ends the run with
// ExitCode::kSessionFailed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <vorn/host/host_session.h>

namespace vorn {

class OutputWriter;

class OutputPump {
 public:
  // The widest row vorn-run fetches, in values.
  static constexpr uint32_t kMostValuesPerFetch = 1u << 20;

  // One fetch of up to `count` values; it raises RunError itself for a failing result. A block
  // with no rows whose values per row exceed `count` (also answered with
  // VORN_RESULT_ONE_ROW_PER_FETCH) makes the pump ask again with room for one row.
  using Fetch = std::function<BulkFetchResult(uint32_t count)>;

  // `columns`: the output data model's names, or nullopt when the module gave none. `writer` is not
  // owned and must outlive the pump.
  OutputPump(OutputWriter& writer, std::optional<std::vector<std::string>> columns, uint32_t batch);

  // Fetches and writes until the end of the output. `stop` is asked after every fetch; true ends the
  // loop early. Raises RunError for a broken contract or an output that cannot be written.
  void run(const Fetch& fetch, const std::function<bool()>& stop);

  uint64_t rowsWritten() const { return rowsWritten_; }

 private:
  void begin(uint32_t valuesPerRow);

  OutputWriter& writer_;
  std::optional<std::vector<std::string>> columns_;
  uint32_t batch_;
  bool begun_ = false;
  uint32_t width_ = 0;
  uint64_t rowsWritten_ = 0;
};

}  // namespace vorn
