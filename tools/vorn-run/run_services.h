// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RunServices: vorn-run's answers to its module. GetHostInformation, GetContextInformation,
// GetParameters and GetDataModel (the CSV header) answer the documents given at construction;
// GetOutputDataModel and GetSQLGeneration are not provided; GetFilePath answers --file, and
// GetPassword the PasswordStore (the secret goes nowhere else). Trace is shown with --trace,
// Report goes to the progress display, Send is shown as "message: ...". The record iterator is
// served from the record source set with setRecordSource().
//
// Thread safety: report() and send() run on the session's receiver thread, everything else on the
// thread that makes the module calls; the members they read do not change during the run.
#pragma once

#include <string>

#include <vorn/host/host_services.h>

#include "vorn-run/run_options.h"

namespace vorn {

class PasswordStore;
class ProgressDisplay;

struct ServiceDocuments {
  std::string hostInformation;
  std::string contextInformation;
  std::string parameters;
  std::string dataModel;
};

class RunServices : public HostServices {
 public:
  // `display` and `passwords` are not owned and must outlive the services.
  RunServices(ServiceDocuments documents, NamedValues files, const PasswordStore& passwords,
              ProgressDisplay& display, bool trace);

  ServiceAnswer text(TextService which, int32_t handle, int32_t status) override;
  ServiceAnswer password(int32_t handle, const std::string& name, int32_t status) override;
  ServiceAnswer filePath(int32_t handle, const std::string& name, int32_t status) override;
  void trace(int32_t handle, const std::string& text) override;
  StatusAnswer report(int32_t handle, const std::string& data, int32_t status) override;
  StatusAnswer send(int32_t handle, const std::string& data, int32_t status) override;

 private:
  ServiceDocuments documents_;
  NamedValues files_;
  const PasswordStore& passwords_;
  ProgressDisplay& display_;
  bool trace_;
};

}  // namespace vorn
