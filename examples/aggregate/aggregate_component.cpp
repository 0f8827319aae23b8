// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "aggregate_component.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "../common/example_support.h"

namespace vorn::examples {
namespace {

constexpr uint32_t kDefaultProgressMs = 250;

// Frees a malloc'd text (exFetchText) or releases an XML document when it goes out of scope.
struct FreeText {
  void operator()(char* text) const { std::free(text); }
};
using TextPtr = std::unique_ptr<char, FreeText>;

// Sole owner of one XML document; copying is deleted because two owners would release it twice.
// get() is null when loading failed, which configure tests after wrapping.
class Document {
 public:
  Document(const VornRuntime* runtime, VornXML document) : runtime_(runtime), document_(document) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() { runtime_->xmlRelease(document_); }
  VornXML get() const { return document_; }

 private:
  const VornRuntime* runtime_;
  VornXML document_;
};

std::string hostFailure(const char* service, uint32_t result) {
  return std::string(service) + " failed with result " + std::to_string(result);
}

std::string formatted(double value, int decimals) {
  char text[64];
  exFormatDecimal(value, decimals, text, sizeof text);
  return text;
}

}  // namespace

AggregateComponent::AggregateComponent(const VornRuntime* runtime, const VornHost* host, VornContext* context)
    : runtime_(runtime), host_(host), context_(context) {}

// Keeps the detail and hands the result back unchanged, so callers can write "return fail(...)".
// Copying the text may run out of memory; the detail is then empty, but the result still reaches
// the caller.
uint32_t AggregateComponent::fail(uint32_t result, const char* detail) noexcept {
  try {
    detail_ = detail;
  } catch (...) {
    detail_.clear();
  }
  return result;
}

// Loads the parameters and the input data model, turns the two configured column names into
// indexes and builds the output data model from them. configured_ is cleared first and set last,
// so after a failed configure both getDataModel and beginExecution refuse, even if an earlier
// configure succeeded.
uint32_t AggregateComponent::configure() {
  configured_ = false;
  detail_.clear();
  if (host_ == nullptr) return fail(EX_RESULT_OUT_OF_ORDER, "configure before vorn_initialise");

  char* text = nullptr;
  uint32_t result = exFetchText(context_->GetParameters, context_->handle, &text);
  // Owned before the result is tested, so that each return below frees it.
  TextPtr parametersText(text);
  if (result != VORN_RESULT_OK)
    return fail(EX_RESULT_HOST_SERVICE, hostFailure("GetParameters", result).c_str());
  result = exFetchText(context_->GetDataModel, context_->handle, &text);
  TextPtr modelText(text);
  if (result != VORN_RESULT_OK)
    return fail(EX_RESULT_HOST_SERVICE, hostFailure("GetDataModel", result).c_str());

  Document parameters(runtime_, exLoadDocument(runtime_, host_, parametersText.get(), "Parameters"));
  Document model(runtime_, exLoadDocument(runtime_, host_, modelText.get(), "DataModel"));
  if (parameters.get() == nullptr)
    return fail(EX_RESULT_HOST_SERVICE, "the parameters are not a <Parameters> document");
  if (model.get() == nullptr)
    return fail(EX_RESULT_HOST_SERVICE, "the input data model is not a <DataModel> document");
  result = readParameters(parameters.get());
  if (result != VORN_RESULT_OK) return result;

  ExColumns input{};
  if (!exReadColumns(runtime_, model.get(), &input)) {
    return fail(EX_RESULT_HOST_SERVICE, "a column of the input data model has no name");
  }
  const int64_t group = exFindColumn(&input, groupName_.c_str());
  const int64_t value = exFindColumn(&input, valueName_.c_str());
  // Copied now, because the column list is freed on the next line while the type is still needed
  // for the output model.
  const std::string groupType = group >= 0 ? input.types[group] : "";
  exFreeColumns(&input);
  if (group < 0 || value < 0) {
    // When both columns are missing, the message names the group column.
    const std::string& missing = group < 0 ? groupName_ : valueName_;
    return fail(EX_RESULT_BAD_PARAMETER, ("column '" + missing + "' does not exist in the input").c_str());
  }
  groupColumn_ = static_cast<uint32_t>(group);
  valueColumn_ = static_cast<uint32_t>(value);
  result = buildOutputModel(groupType);
  if (result != VORN_RESULT_OK) return result;
  configured_ = true;
  return VORN_RESULT_OK;
}

uint32_t AggregateComponent::readParameters(VornXML parameters) {
  const char* group = exParameter(runtime_, parameters, "group");
  const char* value = exParameter(runtime_, parameters, "value");
  if (group == nullptr || *group == '\0')
    return fail(EX_RESULT_BAD_PARAMETER, "parameter 'group' is required");
  if (value == nullptr || *value == '\0')
    return fail(EX_RESULT_BAD_PARAMETER, "parameter 'value' is required");
  if (!exReadCount(exParameter(runtime_, parameters, "progress_every"), 0, &progressEvery_)) {
    return fail(EX_RESULT_BAD_PARAMETER, "parameter 'progress_every' must be a positive count");
  }
  if (!exReadCount(exParameter(runtime_, parameters, "progress_ms"), kDefaultProgressMs, &progressMs_)) {
    return fail(EX_RESULT_BAD_PARAMETER, "parameter 'progress_ms' must be a positive count");
  }
  // Kept as the component's own strings: beginExecution still needs valueName_ for its report,
  // long after configure has released the parameter document.
  groupName_ = group;
  valueName_ = value;
  return VORN_RESULT_OK;
}

// [readme:outputModel]
// The output data model, made with the runtime's XML functions: CreateNewXML gives an empty
// <DataModel/>, each xmlSetAttribute on "Column[i]" appends the next column.
uint32_t AggregateComponent::buildOutputModel(const std::string& groupType) {
  VornXML created = nullptr;
  if (host_->CreateNewXML(host_->handle, "DataModel", &created) != 0 || created == nullptr) {
    return fail(EX_RESULT_NO_MEMORY, "CreateNewXML made no document");
  }
  Document model(runtime_, created);
  // The order here is a contract with render, which fills cells 0 to 3 in the same order, and with
  // getRecordValue and bulkFetch, which serve cells by that index. The group column takes over the
  // type of its input column.
  const std::array<std::pair<const char*, std::string>, kOutputColumns> columns{{
      {"group", groupType},
      {"count", "integer"},
      {"sum", "decimal"},
      {"share", "decimal"},
  }};
  for (uint32_t i = 0; i < kOutputColumns; ++i) {
    const std::string path = "Column[" + std::to_string(i) + "]";
    if (!runtime_->xmlSetAttribute(model.get(), path.c_str(), "name", columns[i].first) ||
        !runtime_->xmlSetAttribute(model.get(), path.c_str(), "type", columns[i].second.c_str())) {
      return fail(EX_RESULT_INTERNAL, "the output data model could not be built");
    }
  }
  uint32_t size = 0;
  runtime_->xmlSerialize(model.get(), nullptr, 0, &size);  // asks for the size only
  std::string text(size, '\0');
  if (runtime_->xmlSerialize(model.get(), text.data(), size, &size) != 0) {
    return fail(EX_RESULT_INTERNAL, "the output data model could not be serialised");
  }
  outputModel_ = std::move(text);
  return VORN_RESULT_OK;
}
// [/readme:outputModel]

uint32_t AggregateComponent::getDataModel(int32_t which, char* buffer, uint32_t capacity, uint32_t* size) {
  // Only model 0 is offered. Another number is answered the same way before and after configure,
  // and leaves the stored detail alone.
  if (which != 0) return VORN_RESULT_NOT_PROVIDED;
  if (!configured_) return fail(EX_RESULT_OUT_OF_ORDER, "the output data model is known once configured");
  return exAnswerText(outputModel_.c_str(), buffer, capacity, size);
}

AggregateComponent::Value AggregateComponent::currentValue(uint32_t column) const {
  const unsigned char* bytes = nullptr;
  uint32_t length = 0;
  iterator_->GetValue(iterator_->handle, column, &bytes, &length);
  // Null is told apart from an empty text by the pointer, not the length, so null keys and empty
  // keys form two separate groups.
  if (bytes == nullptr) return std::nullopt;
  // The bytes are the program's, valid until the next fetch: keep a copy.
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

void AggregateComponent::report(const std::string& text) const {
  int32_t status = 0;
  progress_->Report(progress_->handle, text.c_str(), static_cast<uint32_t>(text.size()), &status);
}

// [readme:pass]
void AggregateComponent::readPass(bool grouping, uint64_t expectedRows, PassTotals& totals) {
  // Both passes run through here. The first only adds up rows and the total; the second repeats
  // that and also fills the groups, which lets beginExecution compare the two totals.
  int32_t status = 0;
  ExProgressPace pace;
  exPaceStart(&pace, progressEvery_, progressMs_);
  // The flag is read before Next, so a cancel takes effect between rows and no further row is
  // fetched.
  while (!cancelled_.load() && iterator_->Next(iterator_->handle, &status) == VORN_RESULT_OK) {
    const unsigned char* bytes = nullptr;
    uint32_t length = 0;
    iterator_->GetValue(iterator_->handle, valueColumn_, &bytes, &length);
    double number = 0.0;
    int decimals = 0;
    const bool numeric = exParseDecimal(bytes, length, &number, &decimals) != 0;
    if (numeric) {
      totals.total += number;
      // Keeps the largest number of decimals seen: 1.5 and 2.25 give 2, and render then prints
      // each sum with two decimals.
      totals.decimals = decimals > totals.decimals ? decimals : totals.decimals;
    } else {
      ++totals.skipped;
    }
    if (grouping) {
      Value key = currentValue(groupColumn_);
      // The map holds indexes rather than pointers, because groups_ moves its elements as it
      // grows. Groups keep the order in which their keys first appear: keys b, a, b make the
      // groups b and a, and the third row finds index 0.
      auto [found, inserted] = groupIndex_.try_emplace(key, groups_.size());
      if (inserted) groups_.push_back(Group{std::move(key)});
      Group& group = groups_[found->second];
      // A group is made even if its value is not a number, so a group with no numeric value still
      // appears in the output with count 0 and sum 0.
      if (numeric) {
        group.count += 1;
        group.sum += number;
      }
    }
    totals.rows += 1;
    if (exPaceDue(&pace, totals.rows)) {
      // The number of rows is unknown until the first pass ends: that pass reports "500/?", the
      // second "500/1000".
      report(std::to_string(totals.rows) + "/" + (grouping ? std::to_string(expectedRows) : "?"));
    }
  }
}

// Does all the work before it returns: two passes over the input, then render fills output_, from
// which nextRecord and bulkFetch serve without touching the iterator. A cancelled run returns OK
// with no output, so the first fetch finds no row.
uint32_t AggregateComponent::beginExecution(VornIterator* iterator, VornProgress* progress) {
  if (!configured_) return fail(EX_RESULT_OUT_OF_ORDER, "beginExecution before a successful configure");
  iterator_ = iterator;
  progress_ = progress;
  groups_.clear();
  groupIndex_.clear();
  output_.clear();
  // bulkFetch and nextRecord each have a cursor of their own; both go back to the start, so the
  // component can execute again without a new configure.
  nextOutput_ = 0;
  currentRecord_.reset();

  PassTotals first;
  readPass(false, 0, first);
  if (cancelled_.load()) {
    report("cancelled");
    return VORN_RESULT_OK;  // no output
  }
  int32_t status = 0;
  // The first pass has used up the iterator; without the rewind the second would not see the rows
  // again.
  const uint32_t rewound = iterator_->Rewind(iterator_->handle, &status);
  if (rewound != VORN_RESULT_OK) {
    return fail(EX_RESULT_HOST_SERVICE, ("Rewind failed with result " + std::to_string(rewound) +
                                         "; the second pass needs the input again")
                                            .c_str());
  }
  PassTotals second;
  readPass(true, first.rows, second);
  if (cancelled_.load()) {
    report("cancelled");
    groups_.clear();
    return VORN_RESULT_OK;
  }
  // Same rows and same values in the same order give bit-identical totals.
  if (second.rows != first.rows || second.total != first.total) {
    groups_.clear();
    return fail(EX_RESULT_INPUT_CHANGED,
                ("the input changed between the two passes (" + std::to_string(first.rows) + " rows, then " +
                 std::to_string(second.rows) + ")")
                    .c_str());
  }
  render(second);
  report(std::to_string(second.rows) + "/" + std::to_string(first.rows));
  // Taken from the second pass alone; adding both would count each skipped value twice.
  if (second.skipped > 0) {
    report("skipped " + std::to_string(second.skipped) + " values of '" + valueName_ +
           "' that are null or not numbers");
  }
  return VORN_RESULT_OK;
}
// [/readme:pass]

void AggregateComponent::render(const PassTotals& totals) {
  output_.reserve(groups_.size());
  for (const Group& group : groups_) {
    // The cells start out null, so the share stays null unless it is set below. A group sum of 25
    // in a total of 200 gives 12.5, formatted with two decimals.
    OutputRow row;
    row[0] = group.key;
    row[1] = std::to_string(group.count);
    row[2] = formatted(group.sum, totals.decimals);
    // A share of a zero total means nothing: null.
    if (totals.total != 0.0) row[3] = formatted(group.sum / totals.total * 100.0, 2);
    output_.push_back(std::move(row));
  }
}

uint32_t AggregateComponent::endExecution() {
  iterator_ = nullptr;
  progress_ = nullptr;
  // The flag is reset here and not in beginExecution, so a cancel that arrives just before an
  // execution still stops it ahead of its first row. output_ is left as it is.
  cancelled_.store(false);
  return VORN_RESULT_OK;
}

// An unset currentRecord_ stands before the first row. With two rows the calls move it to 0, then
// 1, then 2, which is past the end.
uint32_t AggregateComponent::nextRecord() {
  const size_t next = currentRecord_ ? *currentRecord_ + 1 : 0;
  if (next >= output_.size()) {
    // Held at the size, so that further calls keep answering that there is no row.
    currentRecord_ = output_.size();  // past the end: no row is current
    return VORN_RESULT_NO_ROW;
  }
  currentRecord_ = next;
  return VORN_RESULT_OK;
}

// [readme:recordValue]
uint32_t AggregateComponent::getRecordValue(uint32_t column, const unsigned char** value, uint32_t* length) {
  *value = nullptr;
  *length = 0;
  // Both outputs are already null and 0 at this point, so a refused call leaves no stale pointer
  // with the caller.
  if (!currentRecord_ || *currentRecord_ >= output_.size() || column >= kOutputColumns) {
    return fail(EX_RESULT_OUT_OF_ORDER, "getRecordValue without a current row or past the last column");
  }
  const Value& cell = output_[*currentRecord_][column];
  if (cell) {
    // The module's own bytes: the program copies them before the module's next call.
    *value = reinterpret_cast<const unsigned char*>(cell->data());
    *length = static_cast<uint32_t>(cell->size());
  }
  return VORN_RESULT_OK;
}
// [/readme:recordValue]

uint32_t AggregateComponent::bulkFetch(uint32_t count, unsigned char** values, uint32_t* lengths,
                                       uint32_t* valuesPerRow, uint32_t* rows) {
  *valuesPerRow = kOutputColumns;
  *rows = 0;
  // Rows are never split between blocks, so a block must have room for at least one whole row.
  if (count < kOutputColumns) {
    return fail(VORN_RESULT_ONE_ROW_PER_FETCH,
                ("a block of " + std::to_string(count) + " values cannot hold one row of 4 values").c_str());
  }
  uint32_t written = 0;
  // The division rounds down to whole rows: room for 10 values takes 2 rows and leaves two slots
  // unused. Once the output is used up, the answer is OK with 0 rows.
  while (written < count / kOutputColumns && nextOutput_ < output_.size()) {
    const OutputRow& row = output_[nextOutput_];
    for (uint32_t column = 0; column < kOutputColumns; ++column) {
      // Values lie row after row: column 2 of the block's second row goes to 1 * 4 + 2 = 6.
      const uint32_t at = written * kOutputColumns + column;
      values[at] = nullptr;
      lengths[at] = 0;
      if (!row[column]) continue;
      const auto length = static_cast<uint32_t>(row[column]->size());
      // A separate copy for the caller; output_ keeps its own text.
      values[at] = exCopyValue(reinterpret_cast<const unsigned char*>(row[column]->data()), length);
      lengths[at] = length;
      if (values[at] == nullptr) {
        // Frees the slots before the failed one, which is null itself.
        exFreeValues(values, at);
        // nextOutput_ moved on once per finished row, so this returns it to the start of the
        // block: failing at row 7 with 2 rows written goes back to 5, and a repeated fetch begins
        // with the same row.
        nextOutput_ -= written;  // nothing of this block is delivered
        return fail(EX_RESULT_NO_MEMORY, "out of memory while copying a row");
      }
    }
    ++written;
    ++nextOutput_;
  }
  *rows = written;
  return VORN_RESULT_OK;
}

}  // namespace vorn::examples
