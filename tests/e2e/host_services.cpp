// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "host_services.h"

#include <algorithm>
#include <utility>

#include "protocol/remote_call.h"
#include "protocol/wire_constants.h"

namespace vorn::test {
namespace {

// Answers a service request by matching its name, reading the arguments in wire order, logging
// them, running a pending action and writing the reply into the same call object. An unknown name
// or a failed read returns false, with nothing logged and no reply begun. The arguments are copied
// out before the action runs, because a nested call may use the channel before the reply starts.
// Fetches share one row position, which setInput and a rewind set back to zero.
bool isBufferService(const std::string& name) {
  static const char* const kNames[] = {Remote::kGetHostInformation, Remote::kGetContextInformation,
                                       Remote::kGetParameters,      Remote::kGetDataModel,
                                       Remote::kGetSQLGeneration,   Remote::kGetOutputDataModel};
  return std::any_of(std::begin(kNames), std::end(kNames), [&name](const char* n) { return name == n; });
}

}  // namespace

// Restarts the table completely: unlike a rewind, this also re-arms the special first result.
void HostServices::setInput(const InputTable& input) {
  input_ = input;
  nextRow_ = 0;
  firstFetch_ = true;
}

std::vector<uint32_t> HostServices::fetchCapacities() const {
  std::vector<uint32_t> capacities;
  for (const Request& request : log_) {
    if (request.name == Remote::kBulkFetch) capacities.push_back(request.capacity);
  }
  return capacities;
}

void HostServices::runAction(const std::string& name) {
  const auto found = actions_.find(name);
  if (found == actions_.end()) return;
  // Moved out and erased before it runs, so the action fires once and may register a successor
  // under the same name without destroying itself while running.
  std::function<void()> action = std::move(found->second);
  actions_.erase(found);
  action();
}

bool HostServices::handleCall(const std::string& name, Remote::RemoteCall& call) {
  Request request;
  request.name = name;
  if (isBufferService(name)) {
    request.capacity = call.readUint();
    request.status = call.readInt();
    if (call.readFailed()) return false;
    log_.push_back(request);
    runAction(name);
    answerBuffer(call, name, request.capacity, request.status);
    return true;
  }
  if (name == Remote::kGetPassword || name == Remote::kGetFilePath) {
    request.text = call.readString();
    request.capacity = call.readUint();
    request.status = call.readInt();
    if (call.readFailed()) return false;
    log_.push_back(request);
    runAction(name);
    call.startReply();
    call.writeUint(result_);
    // A different string than the one asked for: the module's own text must stay as it was.
    call.writeString(request.text + "-answered");
    const std::string text = texts_.count(name) != 0 ? texts_[name] : name + ":" + request.text;
    // A text exactly as long as the capacity still fits. A longer one sends its full size and a 0
    // but no bytes, so the size tells the caller what it would need.
    const bool fits = text.size() <= request.capacity;
    call.writeUint(static_cast<uint32_t>(text.size()));
    call.writeInt(fits ? 1 : 0);
    if (fits) call.writeBytes(text.data(), static_cast<uint32_t>(text.size()));
    call.writeInt(request.status + statusDelta_);
    return true;
  }
  if (name == Remote::kTrace) {
    request.text = call.readString();
    if (call.readFailed()) return false;
    log_.push_back(request);
    runAction(name);
    call.startReply();
    call.writeInt(0);
    call.writeString("");
    return true;
  }
  if (name == Remote::kBulkFetch) {
    request.capacity = call.readUint();
    const uint32_t valuesPerRow = call.readUint();
    const uint32_t rows = call.readUint();
    request.status = call.readInt();
    if (call.readFailed()) return false;
    log_.push_back(request);
    runAction(name);
    answerFetch(call, request.capacity, valuesPerRow, rows, request.status);
    return true;
  }
  if (name == Remote::kRewind) {
    request.status = call.readInt();
    if (call.readFailed()) return false;
    log_.push_back(request);
    // Only the row position goes back; firstFetch_ stays as it is, so a special first result
    // already given is not repeated.
    nextRow_ = 0;
    call.startReply();
    call.writeUint(result_);
    call.writeInt(request.status + statusDelta_);
    return true;
  }
  return false;
}

void HostServices::answerBuffer(Remote::RemoteCall& call, const std::string& name, uint32_t capacity,
                                int32_t status) {
  // Looked up after the action ran, so a text the action sets already shows in this reply.
  const std::string text = texts_.count(name) != 0 ? texts_[name] : name;
  const bool fits = text.size() <= capacity;
  call.startReply();
  call.writeUint(result_);
  call.writeUint(static_cast<uint32_t>(text.size()));
  call.writeInt(fits ? 1 : 0);
  if (fits) call.writeBytes(text.data(), static_cast<uint32_t>(text.size()));
  call.writeInt(status + statusDelta_);
}

void HostServices::answerFetch(Remote::RemoteCall& call, uint32_t capacity, uint32_t, uint32_t,
                               int32_t status) {
  const uint32_t columns = input_.columns;
  call.startReply();
  // This answer leaves nextRow_ alone, so no row is lost and the next fetch starts where this one
  // would have.
  if (firstFetch_ && input_.firstFetchResult != 0) {
    firstFetch_ = false;
    call.writeUint(input_.firstFetchResult);
    call.writeInt(0);
    call.writeUint(0);  // no values
    call.writeUint(columns);
    call.writeUint(0);
    call.writeInt(status + statusDelta_);
    return;
  }
  firstFetch_ = false;
  // The capacity counts values, and only whole rows are sent. With capacity 10, 3 columns and 7
  // rows, successive fetches deliver 3, 3, 1 and then 0 rows. The zero check prevents a division
  // by zero, and nextRow_ never passes input_.rows, so the subtraction below cannot wrap.
  const uint32_t fit = columns == 0 ? 0 : capacity / columns;
  const uint32_t rows = std::min(fit, input_.rows - nextRow_);
  call.writeUint(0);
  call.writeInt(0);
  call.writeUint(rows * columns);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const std::string value = "i" + std::to_string(nextRow_ + r) + "." + std::to_string(c);
      call.writeFlag(false);
      call.writeUint(static_cast<uint32_t>(value.size()));
      call.writeBytes(value.data(), static_cast<uint32_t>(value.size()));
    }
  }
  nextRow_ += rows;
  call.writeUint(columns);
  call.writeUint(rows);
  call.writeInt(status + statusDelta_);
}

}  // namespace vorn::test
