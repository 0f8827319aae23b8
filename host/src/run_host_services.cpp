// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "run_host_services.h"

#include <vorn/module.h>

namespace vorn {

// Answers a module's service calls from three sources: the prepared documents, the progress
// callback and the application's services. Each method tries the run's own source first, if it has
// one for that call, then forwards to the application, and otherwise answers
// VORN_RESULT_NOT_PROVIDED. The answers made here hand the incoming status back unchanged; a
// forwarded call returns whatever the application answers.
RunHostServices::RunHostServices(RunDocuments documents, HostServices* application,
                                 std::function<void(const std::string&)> progress)
    : documents_(std::move(documents)), application_(application), progress_(std::move(progress)) {}

ServiceAnswer RunHostServices::text(TextService which, int32_t handle, int32_t status) {
  switch (which) {
    case TextService::HostInformation:
      return {VORN_RESULT_OK, documents_.hostInformation, status};
    case TextService::ContextInformation:
      return {VORN_RESULT_OK, documents_.contextInformation, status};
    case TextService::Parameters:
      return {VORN_RESULT_OK, documents_.parameters, status};
    case TextService::DataModel:
      return {VORN_RESULT_OK, documents_.dataModel, status};
    // The run has no document for these two, so they leave the switch and go on to the
    // application.
    case TextService::SQLGeneration:
    case TextService::OutputDataModel:
      break;
  }
  if (application_ != nullptr) return application_->text(which, handle, status);
  return {VORN_RESULT_NOT_PROVIDED, {}, status};
}

ServiceAnswer RunHostServices::password(int32_t handle, const std::string& name, int32_t status) {
  if (application_ != nullptr) return application_->password(handle, name, status);
  return {VORN_RESULT_NOT_PROVIDED, {}, status};
}

ServiceAnswer RunHostServices::filePath(int32_t handle, const std::string& name, int32_t status) {
  if (application_ != nullptr) return application_->filePath(handle, name, status);
  return {VORN_RESULT_NOT_PROVIDED, {}, status};
}

// A trace has no answer, so without an application the text is simply dropped.
void RunHostServices::trace(int32_t handle, const std::string& text) {
  if (application_ != nullptr) application_->trace(handle, text);
}

StatusAnswer RunHostServices::report(int32_t handle, const std::string& data, int32_t status) {
  // The callback takes precedence: when it is set, the application does not see the report, and
  // the module gets success once the callback returns.
  if (progress_) {
    progress_(data);
    return {VORN_RESULT_OK, status};
  }
  if (application_ != nullptr) return application_->report(handle, data, status);
  return {VORN_RESULT_NOT_PROVIDED, status};
}

// Does not use the progress callback, even when there is one.
StatusAnswer RunHostServices::send(int32_t handle, const std::string& data, int32_t status) {
  if (application_ != nullptr) return application_->send(handle, data, status);
  return {VORN_RESULT_NOT_PROVIDED, status};
}

}  // namespace vorn
