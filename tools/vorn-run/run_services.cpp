// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/run_services.h"

#include <vorn/module.h>

#include "vorn-run/password_store.h"
#include "vorn-run/progress_display.h"
#include "vorn-run/text_escape.h"

namespace vorn {

RunServices::RunServices(ServiceDocuments documents, NamedValues files, const PasswordStore& passwords,
                         ProgressDisplay& display, bool trace)
    : documents_(std::move(documents)),
      files_(std::move(files)),
      passwords_(passwords),
      display_(display),
      trace_(trace) {}

ServiceAnswer RunServices::text(TextService which, int32_t, int32_t status) {
  switch (which) {
    case TextService::HostInformation:
      return {VORN_RESULT_OK, documents_.hostInformation, status};
    case TextService::ContextInformation:
      return {VORN_RESULT_OK, documents_.contextInformation, status};
    case TextService::Parameters:
      return {VORN_RESULT_OK, documents_.parameters, status};
    case TextService::DataModel:
      return {VORN_RESULT_OK, documents_.dataModel, status};
    case TextService::SQLGeneration:
    case TextService::OutputDataModel:
      // vorn-run has no expectation of the output; it takes the module's model as it comes.
      break;
  }
  return {VORN_RESULT_NOT_PROVIDED, {}, status};
}

ServiceAnswer RunServices::password(int32_t, const std::string& name, int32_t status) {
  if (const std::string* secret = passwords_.find(name)) return {VORN_RESULT_OK, *secret, status};
  return {VORN_RESULT_NOT_PROVIDED, {}, status};
}

ServiceAnswer RunServices::filePath(int32_t, const std::string& name, int32_t status) {
  // The last --file for a key wins, like the last --param.
  for (auto entry = files_.rbegin(); entry != files_.rend(); ++entry) {
    if (entry->first == name) return {VORN_RESULT_OK, entry->second, status};
  }
  return {VORN_RESULT_NOT_PROVIDED, {}, status};
}

void RunServices::trace(int32_t, const std::string& text) {
  if (trace_) display_.line("trace: " + escapeForTerminal(text));
}

StatusAnswer RunServices::report(int32_t, const std::string& data, int32_t status) {
  display_.report(data);
  return {VORN_RESULT_OK, status};
}

StatusAnswer RunServices::send(int32_t, const std::string& data, int32_t status) {
  display_.line("message: " + escapeForTerminal(data));
  return {VORN_RESULT_OK, status};
}

}  // namespace vorn
