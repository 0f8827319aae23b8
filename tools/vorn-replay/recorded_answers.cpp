// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/recorded_answers.h"

namespace vorn {

// The table handles a recorded call passes to the module, whose services the module may ask for.
std::vector<int32_t> handlesOf(const std::string& request) {
  namespace calls = Remote::calls;
  Remote::Int first, second;
  Remote::Text text;
  Remote::Status status;
  if (readRecordedRequest<calls::Initialise>(request, first, status)) return {first.value};
  if (readRecordedRequest<calls::CreateComponent>(request, first, text, status)) return {first.value};
  // The peer's value is no handle.
  if (readRecordedRequest<calls::CreatePeer>(request, first, second, text, status)) return {first.value};
  if (readRecordedRequest<calls::BeginExecution>(request, first, second, status))
    return {first.value, second.value};
  if (readRecordedRequest<calls::BeginInteraction>(request, first, status)) return {first.value};
  return {};
}

}  // namespace vorn
