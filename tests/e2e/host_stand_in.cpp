// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "host_stand_in.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "protocol/message_ends.h"
#include "protocol/remote_call.h"
#include "service_arguments.h"

namespace vorn::test {
namespace {

namespace services = Remote::services;
using Remote::readRequestOf;
using Remote::Status;
using Remote::Text;
using Remote::Uint;
using Remote::writeReplyOf;

}  // namespace

void HostStandIn::setInput(const InputTable& input) {
  input_ = input;
  nextRow_ = 0;
  firstFetch_ = true;
}

std::vector<uint32_t> HostStandIn::fetchCapacities() const {
  std::vector<uint32_t> capacities;
  for (const Request& request : log_) {
    if (request.name == services::BulkFetch::name) capacities.push_back(request.capacity);
  }
  return capacities;
}

void HostStandIn::served(const Request& request) {
  log_.push_back(request);
  const auto found = actions_.find(request.name);
  if (found == actions_.end()) return;
  std::function<void()> action = std::move(found->second);
  actions_.erase(found);
  action();
}

std::string HostStandIn::textFor(const std::string& service, const std::string& fallback) const {
  const auto found = texts_.find(service);
  return found != texts_.end() ? found->second : fallback;
}

bool HostStandIn::handleCall(const std::string& name, Remote::RemoteCall& call) {
  using Answer = bool (HostStandIn::*)(Remote::RemoteCall&);
  static const std::pair<const char*, Answer> kAnswers[] = {
      {services::GetHostInformation::name, &HostStandIn::answerBuffer<services::GetHostInformation>},
      {services::GetContextInformation::name, &HostStandIn::answerBuffer<services::GetContextInformation>},
      {services::GetParameters::name, &HostStandIn::answerBuffer<services::GetParameters>},
      {services::GetDataModel::name, &HostStandIn::answerBuffer<services::GetDataModel>},
      {services::GetSQLGeneration::name, &HostStandIn::answerBuffer<services::GetSQLGeneration>},
      {services::GetOutputDataModel::name, &HostStandIn::answerBuffer<services::GetOutputDataModel>},
      {services::GetPassword::name, &HostStandIn::answerKeyed<services::GetPassword>},
      {services::GetFilePath::name, &HostStandIn::answerKeyed<services::GetFilePath>},
      {services::Trace::name, &HostStandIn::answerTrace},
      {services::BulkFetch::name, &HostStandIn::answerFetch},
      {services::Rewind::name, &HostStandIn::answerRewind},
  };
  for (const auto& [service, answer] : kAnswers) {
    if (name == service) return (this->*answer)(call);
  }
  return false;
}

template <typename Message>
bool HostStandIn::answerBuffer(Remote::RemoteCall& call) {
  BufferAnswer buffer;
  Status status;
  if (!readRequestOf<Message>(call, buffer, status)) return false;
  served(Request{Message::name, buffer.capacity, status.value, {}});
  const std::string text = textFor(Message::name, Message::name);
  buffer.bytes = &text;
  buffer.present = text.size() <= buffer.capacity;
  writeReplyOf<Message>(call, result_, buffer, Status{status.value + statusDelta_});
  return true;
}

template <typename Message>
bool HostStandIn::answerKeyed(Remote::RemoteCall& call) {
  Text key;
  BufferAnswer buffer;
  Status status;
  if (!readRequestOf<Message>(call, key, buffer, status)) return false;
  served(Request{Message::name, buffer.capacity, status.value, key.value});
  const std::string text = textFor(Message::name, std::string(Message::name) + ":" + key.value);
  buffer.bytes = &text;
  buffer.present = text.size() <= buffer.capacity;
  // A different echo than the key asked with: the module's own text must stay as it was.
  writeReplyOf<Message>(call, result_, Text{key.value + "-answered"}, buffer,
                        Status{status.value + statusDelta_});
  return true;
}

bool HostStandIn::answerTrace(Remote::RemoteCall& call) {
  using Message = services::Trace;
  Text text;
  if (!readRequestOf<Message>(call, text)) return false;
  served(Request{Message::name, 0, 0, text.value});
  writeReplyOf<Message>(call, 0, Text{});
  return true;
}

bool HostStandIn::answerFetch(Remote::RemoteCall& call) {
  using Message = services::BulkFetch;
  Uint capacity, valuesPerRow, rows;
  BlockAnswer block;
  Status status;
  if (!readRequestOf<Message>(call, capacity, block, valuesPerRow, rows, status)) return false;
  served(Request{Message::name, capacity.value, status.value, {}});
  const uint32_t columns = input_.columns;
  const Status answered{status.value + statusDelta_};
  std::vector<Value> values;
  block.values = &values;
  if (firstFetch_ && input_.firstFetchResult != 0) {
    firstFetch_ = false;
    writeReplyOf<Message>(call, input_.firstFetchResult, Uint{0}, block, Uint{columns}, Uint{0}, answered);
    return true;
  }
  firstFetch_ = false;
  const uint32_t fit = columns == 0 ? 0 : capacity.value / columns;
  const uint32_t sent = std::min(fit, input_.rows - nextRow_);
  for (uint32_t r = 0; r < sent; ++r) {
    for (uint32_t c = 0; c < columns; ++c)
      values.emplace_back("i" + std::to_string(nextRow_ + r) + "." + std::to_string(c));
  }
  nextRow_ += sent;
  writeReplyOf<Message>(call, 0, Uint{0}, block, Uint{columns}, Uint{sent}, answered);
  return true;
}

bool HostStandIn::answerRewind(Remote::RemoteCall& call) {
  using Message = services::Rewind;
  Status status;
  if (!readRequestOf<Message>(call, status)) return false;
  log_.push_back(Request{Message::name, 0, status.value, {}});
  nextRow_ = 0;
  writeReplyOf<Message>(call, result_, Status{status.value + statusDelta_});
  return true;
}

}  // namespace vorn::test
