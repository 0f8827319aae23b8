// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::test::ExampleHost: the host side the example tests give a module. It answers
// GetParameters from a list of name/value pairs and GetDataModel with a fixed text, feeds the
// iterator from a vorn::TableSource, and records what the module sent: Report and Send messages
// (on the session's receiver thread, hence the lock), fetches and rewinds (on the calling thread).
// Hooks let a test act in the middle of a fetch, cap the rows per fetch or refuse a rewind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/host/host_services.h"
#include "vorn/host/record_source.h"

namespace vorn::test {

class ExampleHost : public vorn::HostServices {
 public:
  // The input: columns named `columns` (data model of type text) and its rows.
  void setInput(std::vector<std::string> columns, std::vector<std::vector<vorn::Value>> rows);
  // Replaces the data model text that GetDataModel answers.
  void setDataModel(std::string model) { dataModel_ = std::move(model); }
  void setParameter(const std::string& name, const std::string& value);
  // GetParameters answers this text instead of the list.
  void setParametersText(std::string text) { parametersText_ = std::move(text); }

  // Called at the start of every BulkFetch of the module's iterator with its number (1, 2, ...).
  std::function<void(uint32_t)> onFetch;
  // Rows per answered fetch at most (0: as many as fit).
  uint32_t rowsPerFetch = 0;
  // Rewind answers this result instead of restarting the input when it is not 0.
  uint32_t rewindResult = 0;
  // Rows that replace the input after the first rewind (to change the input between passes).
  std::optional<std::vector<std::vector<vorn::Value>>> rowsAfterRewind;

  vorn::ServiceAnswer text(vorn::TextService which, int32_t handle, int32_t status) override;
  vorn::StatusAnswer report(int32_t handle, const std::string& data, int32_t status) override;
  vorn::StatusAnswer send(int32_t handle, const std::string& data, int32_t status) override;
  vorn::FetchAnswer bulkFetch(const vorn::FetchRequest& request) override;
  vorn::StatusAnswer rewind(int32_t handle, int32_t status) override;

  std::vector<std::string> reports() const;
  std::vector<std::string> sends() const;
  uint32_t fetches() const { return fetches_; }
  uint32_t rewinds() const { return rewinds_; }

 private:
  uint32_t columns_ = 0;
  std::unique_ptr<vorn::TableSource> source_;
  std::string dataModel_;
  std::vector<std::pair<std::string, std::string>> parameters_;
  std::optional<std::string> parametersText_;
  uint32_t fetches_ = 0;
  uint32_t rewinds_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;
  std::vector<std::string> sends_;
};

}  // namespace vorn::test
