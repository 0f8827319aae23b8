// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "example_host.h"

#include <vorn/module.h>

namespace vorn::test {
namespace {

// Each input character is looked at once, so the ampersands written here are not escaped again.
// Apostrophes stay as they are, which suits the double-quoted attributes built below.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void ExampleHost::setInput(std::vector<std::string> columns, std::vector<std::vector<vorn::Value>> rows) {
  columns_ = static_cast<uint32_t>(columns.size());
  dataModel_ = "<DataModel>";
  for (const std::string& name : columns)
    dataModel_ += "<Column name=\"" + escaped(name) + "\" type=\"text\"/>";
  dataModel_ += "</DataModel>";
  // A new source replaces the old one and its read position. The column count must be set by now,
  // as bulkFetch() also uses it to turn rows into values.
  source_ = std::make_unique<vorn::TableSource>(columns_, std::move(rows));
}

void ExampleHost::setParameter(const std::string& name, const std::string& value) {
  // Appends without looking for the name: setting one twice yields two Parameter elements, in call
  // order.
  parameters_.emplace_back(name, value);
}

vorn::ServiceAnswer ExampleHost::text(vorn::TextService which, int32_t handle, int32_t status) {
  switch (which) {
    case vorn::TextService::HostInformation:
      return {0, "<HostInformation name=\"examples_test\" version=\"0.1.0\"/>", status};
    case vorn::TextService::Parameters: {
      // Sent as it stands, without escaping, so a test can answer with text that is not XML at
      // all.
      if (parametersText_) return {0, *parametersText_, status};
      std::string xml = "<Parameters>";
      for (const auto& [name, value] : parameters_) {
        xml += "<Parameter name=\"" + escaped(name) + "\">" + escaped(value) + "</Parameter>";
      }
      return {0, xml + "</Parameters>", status};
    }
    case vorn::TextService::DataModel:
      return {0, dataModel_, status};
    default:
      return vorn::HostServices::text(which, handle, status);
  }
}

vorn::StatusAnswer ExampleHost::report(int32_t, const std::string& data, int32_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  reports_.push_back(data);
  return {0, status};
}

vorn::StatusAnswer ExampleHost::send(int32_t, const std::string& data, int32_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  sends_.push_back(data);
  return {0, status};
}

vorn::FetchAnswer ExampleHost::bulkFetch(const vorn::FetchRequest& request) {
  // Counted before the hook runs, so the hook sees 1 on the first fetch, and a fetch without any
  // input set counts too.
  ++fetches_;
  if (onFetch) onFetch(fetches_);
  if (!source_) return vorn::HostServices::bulkFetch(request);
  vorn::FetchRequest capped = request;
  // Capacity counts values. With 3 columns, a cap of 1 row and room for 2000 values, 2000 / 3 =
  // 666 exceeds 1, so the capacity becomes 3. The test also keeps the product below the original
  // capacity, and a table without columns never reaches the division.
  if (rowsPerFetch != 0 && columns_ != 0 && capped.capacity / columns_ > rowsPerFetch) {
    capped.capacity = rowsPerFetch * columns_;
  }
  return source_->fetch(capped);
}

vorn::StatusAnswer ExampleHost::rewind(int32_t, int32_t status) {
  // Refused rewinds are counted as well.
  ++rewinds_;
  if (rewindResult != 0 || !source_)
    return {rewindResult != 0 ? rewindResult : VORN_RESULT_NOT_PROVIDED, status};
  if (rowsAfterRewind) {
    source_ = std::make_unique<vorn::TableSource>(columns_, std::move(*rowsAfterRewind));
    // An optional still holds a value after its content is moved out; without the reset the next
    // rewind would install those moved-from rows instead of restarting the source.
    rowsAfterRewind.reset();
    return {0, status};
  }
  source_->rewind();
  return {0, status};
}

// Returns a copy made under the lock, so a test can go through it while further messages arrive.
std::vector<std::string> ExampleHost::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

std::vector<std::string> ExampleHost::sends() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sends_;
}

}  // namespace vorn::test
