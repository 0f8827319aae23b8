// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::examples::AggregateComponent: groups the input by one column and sums another. The whole
// input is read twice inside beginExecution: the first pass computes the grand total, then the
// iterator is rewound and the second pass sums per group, so that each group's share of the total
// is known when the first output row leaves. Output columns: group, count (values summed), sum,
// share (percent of the total; null when the total is 0). Values that are null or not decimal
// numbers are skipped and reported.
//
// Thread safety: every method runs on the thread serving the module's current call, except
// cancel(), which the program calls on its second thread. Methods may throw std::bad_alloc; the
// module's entry points (aggregate_module.cpp) catch everything.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <vorn/module.h>

namespace vorn::examples {

class AggregateComponent {
 public:
  // `runtime` and `host` are module-wide and outlive the component; `context` lives until the
  // process ends.
  AggregateComponent(const VornRuntime* runtime, const VornHost* host, VornContext* context);

  // Reads the parameters `group` and `value` (and `progress_every`, `progress_ms`) and the input data
  // model.
  uint32_t configure();
  // which 0: the output data model; any other: VORN_RESULT_NOT_PROVIDED.
  uint32_t getDataModel(int32_t which, char* buffer, uint32_t capacity, uint32_t* size);
  // Both passes over the input; the output is complete when it returns 0.
  uint32_t beginExecution(VornIterator* iterator, VornProgress* progress);
  uint32_t endExecution();
  void cancel() noexcept { cancelled_.store(true); }

  // The output, either row by row (nextRecord + getRecordValue: pointers into this component's
  // own storage, valid until its next call) or in blocks of malloc'd copies (bulkFetch).
  uint32_t nextRecord();
  uint32_t getRecordValue(uint32_t column, const unsigned char** value, uint32_t* length);
  uint32_t bulkFetch(uint32_t count, unsigned char** values, uint32_t* lengths, uint32_t* valuesPerRow,
                     uint32_t* rows);

  // Records `detail` for getErrorDetail and returns `result`; never throws.
  uint32_t fail(uint32_t result, const char* detail) noexcept;
  const std::string& detail() const { return detail_; }

 private:
  using Value = std::optional<std::string>;
  static constexpr uint32_t kOutputColumns = 4;
  using OutputRow = std::array<Value, kOutputColumns>;

  struct Group {
    Value key;
    uint64_t count = 0;
    double sum = 0.0;
  };
  // What one pass saw.
  struct PassTotals {
    uint64_t rows = 0;
    uint64_t skipped = 0;
    double total = 0.0;
    int decimals = 0;
  };

  uint32_t readParameters(VornXML parameters);
  uint32_t buildOutputModel(const std::string& groupType);
  // Reads the input to its end (or to a cancellation). With `grouping`, also sums per group and
  // reports progress against `expectedRows`.
  void readPass(bool grouping, uint64_t expectedRows, PassTotals& totals);
  Value currentValue(uint32_t column) const;
  void report(const std::string& text) const;
  void render(const PassTotals& totals);

  const VornRuntime* runtime_;
  const VornHost* host_;
  VornContext* context_;

  bool configured_ = false;
  std::string groupName_;
  std::string valueName_;
  uint32_t groupColumn_ = 0;
  uint32_t valueColumn_ = 0;
  uint32_t progressEvery_ = 0;  // 0: by time, every progressMs_
  uint32_t progressMs_ = 250;
  std::string outputModel_;

  VornIterator* iterator_ = nullptr;
  VornProgress* progress_ = nullptr;
  std::vector<Group> groups_;           // in the order their first row came
  std::map<Value, size_t> groupIndex_;  // key → position in groups_
  std::vector<OutputRow> output_;
  size_t nextOutput_ = 0;                // the first row bulkFetch has not delivered
  std::optional<size_t> currentRecord_;  // the row nextRecord made current

  std::atomic<bool> cancelled_{false};
  std::string detail_;
};

}  // namespace vorn::examples
