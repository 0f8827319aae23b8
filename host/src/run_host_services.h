// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RunHostServices: a ModuleRun's answers to its module. GetHostInformation,
// GetContextInformation, GetParameters and GetDataModel answer the documents of the run's options;
// Report goes to the progress callback (to the application's services when there is none); the
// record iterator is served from the run's RecordSource. Everything else goes to the application's
// HostServices, or is not provided without them.
//
// Thread safety: report() and send() run on the session's receiver thread, everything else on the
// thread that makes the module calls; the documents do not change during the run.
#pragma once

#include <functional>
#include <string>

#include "vorn/host/host_services.h"

namespace vorn {

struct RunDocuments {
  std::string hostInformation;
  std::string contextInformation;
  std::string parameters;
  std::string dataModel;
};

class RunHostServices : public HostServices {
 public:
  // `application` may be null; it is not owned and must outlive these services.
  RunHostServices(RunDocuments documents, HostServices* application,
                  std::function<void(const std::string&)> progress);

  ServiceAnswer text(TextService which, int32_t handle, int32_t status) override;
  ServiceAnswer password(int32_t handle, const std::string& name, int32_t status) override;
  ServiceAnswer filePath(int32_t handle, const std::string& name, int32_t status) override;
  void trace(int32_t handle, const std::string& text) override;
  StatusAnswer report(int32_t handle, const std::string& data, int32_t status) override;
  StatusAnswer send(int32_t handle, const std::string& data, int32_t status) override;

 private:
  RunDocuments documents_;
  HostServices* application_;
  std::function<void(const std::string&)> progress_;
};

}  // namespace vorn
