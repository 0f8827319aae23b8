// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/recorded_answers.h"

#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "protocol/message_catalogue.h"
#include "vorn-replay/recorded_message.h"
#include "vorn/module.h"

namespace vorn {
namespace {

namespace calls = Remote::calls;

// Calls `each` with a value of every service message of the catalogue.
template <typename Each>
void forEachService(Each&& each) {
  // The tuple's values only carry their types: the fold hands them to `each` in the tuple's order,
  // and the callers pick one by its name.
  std::apply([&](auto... messages) { (each(messages), ...); }, Remote::services::All{});
}

// `leading` takes the arguments before the buffer.
template <typename Message, typename... Leading>
ServiceAnswer readBufferAnswer(const std::string& reply, uint32_t largestPlaceholder, Leading&&... leading) {
  // The recorded size is the host's own; a capacity of the module's would only refuse it.
  Remote::ReplyBuffer buffer(std::numeric_limits<uint32_t>::max());
  Remote::Status status;
  ServiceAnswer answer;
  // Nullopt, for bytes that are not a reply or were not read whole, becomes "not provided".
  answer.result = readRecordedReply<Message>(reply, std::forward<Leading>(leading)..., buffer, status)
                      .value_or(VORN_RESULT_NOT_PROVIDED);
  // Only a size without its bytes is held to the limit, and the limit itself is allowed: with
  // 1024, a size of 1024 passes and 1025 raises.
  if (!buffer.present && buffer.size > largestPlaceholder) {
    throw std::length_error("the recorded answer claims " + std::to_string(buffer.size) +
                            " bytes that did not travel, more than a message of the session may carry (" +
                            std::to_string(largestPlaceholder) + ")");
  }
  // A recorded size of 300 without bytes becomes 300 zero bytes, so the module learns the same
  // length again.
  answer.bytes = buffer.present ? std::move(buffer.bytes) : std::string(buffer.size, '\0');
  answer.status = status.value;
  return answer;
}

// `leading` takes the arguments before the status.
template <typename Message, typename... Leading>
StatusAnswer readStatusAnswer(const std::string& reply, Leading&&... leading) {
  Remote::Status status;
  const std::optional<uint32_t> result =
      readRecordedReply<Message>(reply, std::forward<Leading>(leading)..., status);
  return StatusAnswer{result.value_or(VORN_RESULT_NOT_PROVIDED), status.value};
}

}  // namespace

ServiceAnswer bufferAnswer(const char* service, const std::string& reply, uint32_t largestPlaceholder) {
  // Stays the answer when no service has this name, or when the named one has neither of the two
  // shapes read below.
  ServiceAnswer answer{VORN_RESULT_NOT_PROVIDED, {}, 0};
  forEachService([&](auto message) {
    using Message = decltype(message);
    // The name is compared at run time, so this body is compiled for every service message; the
    // constexpr conditions below keep out the readers whose arguments would not fit a message.
    if (std::strcmp(Message::name, service) != 0) return;
    if constexpr (Remote::carriesKinds<Message, Remote::ReplyBuffer, Remote::Status>) {
      answer = readBufferAnswer<Message>(reply, largestPlaceholder);
    } else if constexpr (Remote::carriesKinds<Message, Remote::Text, Remote::ReplyBuffer, Remote::Status>) {
      // The Text only fills the place of the argument ahead of the buffer, as the reader needs one
      // form for each argument.
      answer = readBufferAnswer<Message>(reply, largestPlaceholder, Remote::Text{});
    }
  });
  return answer;
}

FetchAnswer fetchAnswer(const std::string& reply) {
  FetchAnswer answer;
  // The capacity is read to keep the arguments in the message's order and is not part of the
  // answer.
  Remote::Uint capacity, valuesPerRow, rows;
  Remote::Status status;
  // The block reads straight into answer.values, with the largest capacity so that the recorded
  // size is not refused.
  const std::optional<uint32_t> result = readRecordedReply<Remote::services::BulkFetch>(
      reply, capacity, Remote::ReplyBlock(std::numeric_limits<uint32_t>::max(), answer.values), valuesPerRow,
      rows, status);
  answer.result = result.value_or(VORN_RESULT_NOT_PROVIDED);
  answer.valuesPerRow = valuesPerRow.value;
  answer.rows = rows.value;
  answer.status = status.value;
  return answer;
}

StatusAnswer statusAnswer(const char* service, const std::string& reply) {
  StatusAnswer answer{VORN_RESULT_NOT_PROVIDED, 0};
  // Selects as bufferAnswer() does, but for messages that carry a status without a buffer.
  forEachService([&](auto message) {
    using Message = decltype(message);
    if (std::strcmp(Message::name, service) != 0) return;
    if constexpr (Remote::carriesKinds<Message, Remote::Status>) {
      answer = readStatusAnswer<Message>(reply);
    } else if constexpr (Remote::carriesKinds<Message, Remote::Text, Remote::Status>) {
      answer = readStatusAnswer<Message>(reply, Remote::Text{});
    }
  });
  return answer;
}

std::vector<int32_t> tableHandles(const std::string& request) {
  Remote::Int first, second;
  Remote::Text text;
  Remote::Status status;
  // The tries can share their forms, because readRecordedRequest() returns before reading into
  // them when the name differs.
  if (readRecordedRequest<calls::Initialise>(request, first, status)) return {first.value};
  if (readRecordedRequest<calls::CreateComponent>(request, first, text, status)) return {first.value};
  // The peer's value is no handle.
  if (readRecordedRequest<calls::CreatePeer>(request, first, second, text, status)) return {first.value};
  // An execution passes two handles, and the module may ask for the services of both.
  if (readRecordedRequest<calls::BeginExecution>(request, first, second, status))
    return {first.value, second.value};
  if (readRecordedRequest<calls::BeginInteraction>(request, first, status)) return {first.value};
  // Other calls, and requests that cannot be read whole, contribute no handles.
  return {};
}

std::string loadRequestFor(const std::string& recorded, const std::string& library) {
  using Message = calls::DefineTargetLibrary;
  Remote::Text recordedLibrary, entry;
  Remote::Flag interaction;
  const std::optional<int32_t> handler =
      readRecordedRequest<Message>(recorded, recordedLibrary, entry, interaction);
  if (!handler) throw std::runtime_error("the recorded load request is malformed");
  // The handler number is carried over too, so the library is the only argument that changes; the
  // recorded one was read just to reach those after it.
  return writtenRequest<Message>(*handler, Remote::TextRef{library}, entry, interaction);
}

bool sameLoadReplyButLibrary(const std::string& recorded, const std::string& actual) {
  using Message = calls::DefineTargetLibrary;
  Remote::Text recordedLibrary, recordedEntry, library, entry;
  Remote::Flag recordedInteraction, interaction;
  const std::optional<uint32_t> recordedResult =
      readRecordedReply<Message>(recorded, recordedLibrary, recordedEntry, recordedInteraction);
  const std::optional<uint32_t> result = readRecordedReply<Message>(actual, library, entry, interaction);
  // recordedResult is tested first because two empty optionals compare equal, and two unreadable
  // replies would otherwise pass as the same.
  return recordedResult && recordedResult == result && recordedEntry.value == entry.value &&
         recordedInteraction.value == interaction.value;
}

}  // namespace vorn
