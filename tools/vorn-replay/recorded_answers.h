// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host's recorded answers read back into the answers of HostServices, and the table handles a
// recorded call passes to the module.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn-replay/recorded_message.h"
#include "vorn/host/host_services.h"
#include "vorn/module.h"

namespace vorn {

// The table handles a recorded call passes to the module, whose services the module may ask for.
std::vector<int32_t> handlesOf(const std::string& request);

// The recorded answer of a service that returns a buffer, in the form the session writes it again:
// the bytes when they travelled, else as many placeholder bytes as the size the module learned.
// `leading` takes the arguments before the buffer.
template <typename Message, typename... Leading>
ServiceAnswer bufferAnswer(const std::string& reply, Leading&&... leading) {
  // The recorded size is the host's own; a capacity of the module's would only refuse it.
  Remote::ReplyBuffer buffer(std::numeric_limits<uint32_t>::max());
  Remote::Status status;
  ServiceAnswer answer;
  answer.result = readRecordedReply<Message>(reply, std::forward<Leading>(leading)..., buffer, status)
                      .value_or(VORN_RESULT_NOT_PROVIDED);
  answer.bytes = buffer.present ? std::move(buffer.bytes) : std::string(buffer.size, '\0');
  answer.status = status.value;
  return answer;
}

// The recorded answer to the text service named `service`, read as the service message of that name.
template <typename... Messages>
ServiceAnswer textAnswer(const char* service, const std::string& reply, std::tuple<Messages...>) {
  ServiceAnswer answer{VORN_RESULT_NOT_PROVIDED, {}, 0};
  const auto readAs = [&](auto message) {
    using Message = decltype(message);
    if constexpr (Remote::carriesKinds<Message, Remote::ReplyBuffer, Remote::Status>) {
      if (std::strcmp(Message::name, service) == 0) answer = bufferAnswer<Message>(reply);
    }
  };
  (readAs(Messages{}), ...);
  return answer;
}

// The recorded answer of a service that returns a status; `leading` takes the arguments before it.
template <typename Message, typename... Leading>
StatusAnswer statusAnswer(const std::string& reply, Leading&&... leading) {
  Remote::Status status;
  const std::optional<uint32_t> result =
      readRecordedReply<Message>(reply, std::forward<Leading>(leading)..., status);
  return StatusAnswer{result.value_or(VORN_RESULT_NOT_PROVIDED), status.value};
}

}  // namespace vorn
