// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn/host/host_services.h"

#include <vorn/module.h>

#include "protocol/message_catalogue.h"
#include "vorn/host/record_source.h"

namespace vorn {

// Answers the module's requests for a host that has overridden nothing: text, password, file path
// and send requests come back as not provided, with the caller's status unchanged. Fetches and
// rewinds go to the record source when one is set and are declined in the same way otherwise.
// serviceName() gives a text service's name as the message catalogue has it.
ServiceAnswer HostServices::text(TextService, int32_t, int32_t status) {
  return ServiceAnswer{VORN_RESULT_NOT_PROVIDED, {}, status};
}

ServiceAnswer HostServices::password(int32_t, const std::string&, int32_t status) {
  return ServiceAnswer{VORN_RESULT_NOT_PROVIDED, {}, status};
}

ServiceAnswer HostServices::filePath(int32_t, const std::string&, int32_t status) {
  return ServiceAnswer{VORN_RESULT_NOT_PROVIDED, {}, status};
}

void HostServices::trace(int32_t, const std::string&) {}

// Answered with 0 rather than as not provided, although the report itself is dropped.
StatusAnswer HostServices::report(int32_t, const std::string&, int32_t status) {
  return StatusAnswer{0, status};
}

StatusAnswer HostServices::send(int32_t, const std::string&, int32_t status) {
  return StatusAnswer{VORN_RESULT_NOT_PROVIDED, status};
}

FetchAnswer HostServices::bulkFetch(const FetchRequest& request) {
  if (recordSource_ != nullptr) {
    // The source fills the spare answer, so storage still held there can be used again; the member
    // is left moved-from.
    FetchAnswer answer = std::move(spareAnswer_);
    recordSource_->fetch(request, answer);
    return answer;
  }
  FetchAnswer answer;
  answer.result = VORN_RESULT_NOT_PROVIDED;
  answer.valuesPerRow = request.valuesPerRow;
  answer.status = request.status;
  return answer;
}

StatusAnswer HostServices::rewind(int32_t, int32_t status) {
  // A source that declines to rewind is answered like a missing one.
  if (recordSource_ != nullptr && recordSource_->rewind()) return StatusAnswer{0, status};
  return StatusAnswer{VORN_RESULT_NOT_PROVIDED, status};
}

const char* serviceName(TextService which) {
  namespace services = Remote::services;
  switch (which) {
    case TextService::HostInformation:
      return services::GetHostInformation::name;
    case TextService::ContextInformation:
      return services::GetContextInformation::name;
    case TextService::Parameters:
      return services::GetParameters::name;
    case TextService::DataModel:
      return services::GetDataModel::name;
    case TextService::SQLGeneration:
      return services::GetSQLGeneration::name;
    case TextService::OutputDataModel:
      return services::GetOutputDataModel::name;
  }
  // Reached only by a value that no case names.
  return "?";
}

}  // namespace vorn
