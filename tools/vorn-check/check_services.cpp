// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/check_services.h"

#include <algorithm>

#include <vorn/host/record_source.h>
#include <vorn/module.h>

#include "documents/run_documents.h"

namespace vorn {

// Plays the host for a module under check: it answers requests for texts and serves an in-memory
// input in blocks. bulkFetch chooses the block size and nextRow moves the one read position, which
// setInput, restartInput and rewind put back to 0. Errors asked for beforehand come back as result
// codes in the answers, with the request's status handed back unchanged.
const char* blockPatternName(BlockPattern pattern) {
  switch (pattern) {
    case BlockPattern::kFull:
      return "full blocks";
    case BlockPattern::kOneRow:
      return "one row per block";
    case BlockPattern::kRandom:
      return "blocks of random size";
  }
  return "";
}

CheckServices::CheckServices(ServiceDocuments documents, InputTable input, uint64_t seed)
    : documents_(std::move(documents)), random_(seed) {
  setInput(std::move(input));
}

// The data model text is made once per input, so both have to change together. Endless and stopped
// feeding stay as they were, unlike in restartInput.
void CheckServices::setInput(InputTable input) {
  input_ = std::move(input);
  dataModel_ = input_.dataModelXml();
  position_ = 0;
}

void CheckServices::restartInput() {
  position_ = 0;
  endless_ = false;
  stopped_ = false;
}

// Counting starts over here: with nth 3 the next two fetches are served, and the third and later
// ones fail. 0 turns the failure off.
void CheckServices::failFetchesFrom(uint32_t nth) {
  fetches_ = 0;
  failFetchesFrom_ = nth;
}

ServiceAnswer CheckServices::text(TextService which, int32_t, int32_t status) {
  ServiceAnswer answer;
  answer.status = status;
  switch (which) {
    case TextService::HostInformation:
      answer.bytes = hostInformationXml("vorn-check", VORN_VERSION);
      break;
    case TextService::ContextInformation:
      answer.bytes = contextInformationXml(documents_.component);
      break;
    case TextService::Parameters:
      answer.bytes = parametersXml(documents_.parameters);
      break;
    case TextService::DataModel:
      answer.bytes = dataModel_;
      break;
    case TextService::SQLGeneration:
    case TextService::OutputDataModel:
      answer.result = VORN_RESULT_NOT_PROVIDED;
      break;
  }
  const auto failure = textFailures_.find(which);
  if (failure != textFailures_.end()) {
    answer.result = failure->second;
    // "Too small" tells the size of the text that would come; a channel failure tells nothing.
    if (failure->second != VORN_RESULT_BUFFER_TOO_SMALL) answer.bytes.clear();
  }
  return answer;
}

bool CheckServices::nextRow(Row& row) {
  if (stopped_) return false;
  if (position_ >= input_.rows.size()) {
    // The test for no rows keeps an endless but empty input from reading a row that does not
    // exist.
    if (!endless_ || input_.rows.empty()) return false;
    position_ = 0;
  }
  row = input_.rows[position_++];
  // Brings the row to the input's width, since bulkFetch sends a flat list of values with
  // valuesPerRow as its only row length.
  row.resize(input_.width());
  return true;
}

FetchAnswer CheckServices::bulkFetch(const FetchRequest& request) {
  FetchAnswer answer;
  answer.status = request.status;
  // Decided before any row is taken, so a failed fetch leaves the read position where it was.
  if (failFetchesFrom_ != 0 && ++fetches_ >= failFetchesFrom_) {
    answer.result = VORN_RESULT_CHANNEL_FAILED;
    return answer;
  }
  const uint32_t width = input_.width();
  answer.valuesPerRow = width;
  if (width == 0) return answer;
  if (request.capacity < width) {
    answer.result = VORN_RESULT_ONE_ROW_PER_FETCH;
    return answer;
  }
  // At least 1, because capacity and the limit are both no smaller than width here; the random
  // range below needs that. With 7 columns and a capacity of 100 within the limit, 14 rows fit.
  const uint32_t fitting =
      std::min(request.capacity, std::max(RecordSource::kMaxValuesPerFetch, width)) / width;
  uint32_t wanted = fitting;
  if (pattern_ == BlockPattern::kOneRow) wanted = 1;
  if (pattern_ == BlockPattern::kRandom)
    wanted = std::uniform_int_distribution<uint32_t>(1, fitting)(random_);
  Row row;
  while (answer.rows < wanted && nextRow(row)) {
    for (Value& value : row) answer.values.push_back(std::move(value));
    ++answer.rows;
  }
  rowsServed_ += answer.rows;
  return answer;
}

StatusAnswer CheckServices::rewind(int32_t, int32_t status) {
  position_ = 0;
  ++rewinds_;
  return StatusAnswer{VORN_RESULT_OK, status};
}

// Progress and interaction messages are taken and not kept: whether a host takes them must not
// change the output.
StatusAnswer CheckServices::report(int32_t, const std::string&, int32_t status) {
  return StatusAnswer{VORN_RESULT_OK, status};
}

StatusAnswer CheckServices::send(int32_t, const std::string&, int32_t status) {
  return StatusAnswer{VORN_RESULT_OK, status};
}

void CheckServices::trace(int32_t, const std::string&) {}

}  // namespace vorn
