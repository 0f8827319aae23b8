// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RunServices: vorn-run's answers to its module beyond those of the ModuleRun (which answers
// the host and context information, the parameters, the input data model, the record iterator and
// Report). GetOutputDataModel and GetSQLGeneration are not provided; GetFilePath answers --file,
// and GetPassword the PasswordStore (the secret goes nowhere else). Trace is shown with --trace,
// Send is shown as "message: ...".
//
// Thread safety: send() runs on the session's receiver thread, everything else on the thread that
// makes the module calls; the members they read do not change during the run.
#pragma once

#include <string>

#include <vorn/host/host_services.h>

#include "vorn-run/run_options.h"

namespace vorn {

class PasswordStore;
class ProgressDisplay;

class RunServices : public HostServices {
 public:
  // `display` and `passwords` are not owned and must outlive the services.
  RunServices(NamedValues files, const PasswordStore& passwords, ProgressDisplay& display, bool trace);

  ServiceAnswer password(int32_t handle, const std::string& name, int32_t status) override;
  ServiceAnswer filePath(int32_t handle, const std::string& name, int32_t status) override;
  void trace(int32_t handle, const std::string& text) override;
  StatusAnswer send(int32_t handle, const std::string& data, int32_t status) override;

 private:
  NamedValues files_;
  const PasswordStore& passwords_;
  ProgressDisplay& display_;
  bool trace_;
};

}  // namespace vorn
