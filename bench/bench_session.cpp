// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "bench_session.h"

#include <algorithm>
#include <stdexcept>

#include <vorn/module.h>

namespace vorn::bench {

ServiceAnswer BenchServices::text(TextService which, int32_t handle, int32_t status) {
  if (which != TextService::DataModel) return HostServices::text(which, handle, status);
  // An empty pending text counts as none, so answerNextDataModel("") leaves the short model in
  // place.
  if (!nextDataModel_.empty()) return ServiceAnswer{0, std::move(nextDataModel_), status};
  return ServiceAnswer{0, "<DataModel><Column name=\"id\"/></DataModel>", status};
}

// Capacity is counted in values, so capping it at the column count leaves room for one row: 2000
// values over 10 columns become 10. Without a record source the base class answers, whatever the
// switch says.
FetchAnswer BenchServices::bulkFetch(const FetchRequest& request) {
  if (!oneRowPerFetch_ || recordSource() == nullptr) return HostServices::bulkFetch(request);
  FetchRequest oneRow = request;
  oneRow.capacity = std::min(request.capacity, recordSource()->columns());
  return recordSource()->fetch(oneRow);
}

SessionOptions benchOptions() {
  SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.callDeadline = std::chrono::seconds(120);  // a hang fails the run instead of blocking it
  return options;
}

BenchSession::BenchSession(uint32_t mainSegmentSize)
    : BenchSession([mainSegmentSize] {
        SessionOptions options = benchOptions();
        options.mainSegmentSize = mainSegmentSize;
        return options;
      }()) {}

// services_ is declared before session_, so it exists before start receives it and is destroyed
// after the session. The || chain stops at the first step that does not answer 0, so a component
// is created only in a module that was found and initialised.
BenchSession::BenchSession(const SessionOptions& options) {
  session_ = HostSession::start(services_, options);
  if (session_->defineTargetLibrary(VORN_BENCH_MODULE_PATH).result != 0 ||
      session_->initialise(1).result != 0 || session_->createComponent(2, "bench").result != 0) {
    throw std::runtime_error("vorn_bench_module did not load");
  }
}

void BenchSession::command(const std::string& text) {
  if (session_->request(text).result != 0)
    throw std::runtime_error("the bench module refused \"" + text + "\"");
}

std::vector<std::vector<Value>> benchTable(uint32_t rows, uint32_t columns, uint32_t width) {
  std::vector<std::vector<Value>> table(rows);
  std::string value(width, 'v');
  for (uint32_t r = 0; r < rows; ++r) {
    table[r].reserve(columns);
    for (uint32_t c = 0; c < columns; ++c) {
      // Values differ from row to row, as real input does.
      if (width > 1) {
        // Row 27, column 2 begins "bc". The letters wrap after 26, so rows 0 and 26 are equal;
        // with a width of 0 or 1 the whole table holds one value.
        value[0] = static_cast<char>('a' + r % 26);
        value[1] = static_cast<char>('a' + c % 26);
      }
      table[r].emplace_back(value);
    }
  }
  return table;
}

}  // namespace vorn::bench
